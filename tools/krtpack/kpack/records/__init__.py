"""Record encoders by family. Importing this package fills the kind -> encoder table."""

from . import (archive, channels, containers, functions, geometry, images,  # noqa: F401
               resources, scene)
from .registry import ENCODERS, encoder  # noqa: F401
