"""Record encoders by family. Importing this package fills the kind -> encoder table."""

from . import (archive, channels, clips, containers, functions, geometry,  # noqa: F401
               images, particles, resources, scene, text_effects, texts)
from .registry import ENCODERS, encoder  # noqa: F401
