"""Building blocks of the package writer; krtpack.py is the front door."""
