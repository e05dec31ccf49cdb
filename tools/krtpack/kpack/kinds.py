"""Object kinds: numbers, names and the concrete -> link kind rule."""

NAMES = (
    "SCENE", "SCENETREE_START", "CAMERA_FGL", "INFINITELIGHT_F", "LOCALLIGHT_F",
    "SPOTLIGHT_F", "MATERIAL_F", "COLOR_F", "TRANSFORMATION_FGL", "TEXTURE_F",
    "EXPERT", "IMAGE", "VDOIMAGE", "GEOMETRY_FGL", "GEOMETRY2D_FGL",
    "BOOLCHANNEL", "FLOATCHANNEL", "INTCHANNEL", "UNSIGNEDINTCHANNEL",
    "INTCHANNELNOINTERPOLATION", "CLIPCHANNEL", "COMMANDCHANNEL", "GEOMCHANNEL",
    "LOOKAT", "WINDOWMASK_F", "CLIPPER_F", "VDOCLIP", "AUDIOCLIP", "EXTERNALVDO",
    "DVE_CONTAINER", "ARCHIVE", "PARTICLE", "CONTAINER", "TEXTCONTAINER",
    "DIRECTOR_F", "TEXT_EFFECT_ALPHA", "TEXT_EFFECT_SCALE", "TEXT_EFFECT_ROTATE",
    "TEXT_EFFECT_JITTERALPHA", "TEXT_EFFECT_JITTERPOS", "TEXT_EFFECT_JITTERSCALE",
    "TEXT_EFFECT_COLOR", "TEXT_EFFECT_ARRANGE", "TEXT_EFFECT_EXPLODE",
    "ACTIONCHANNEL", "ALPHAFUNC", "MASKFUNC", "CLIPPERVALUEFUNC", "ZSORTOFFFUNC",
    "ACTIVEFUNC", "CHARADVANCEFUNC", "CHILD_CONTAINER", "NEXT_CONTAINER",
    "MASKINVERTFUNC", "BGIMAGE", "FGIMAGE", "BGCOLOR", "LIGHT",
    "ACTIVE_CAMERA_INDEX_FUNC", "ROOT_CONTAINER", "CONTAINER_START",
    "CONTAINER_END", "SCENETREE_END", "CHARACTER_CONTAINER", "NONE", "CAMERA",
    "INFINITELIGHT", "LOCALLIGHT", "SPOTLIGHT", "MATERIAL", "COLOR",
    "TRANSFORMATION", "TEXTURE", "GEOMETRY", "GEOMETRY2D", "WINDOWMASK", "CLIPPER",
    "DIRECTOR", "GEOMETRY_FGL_HALF", "GEOMETRY2D_FGL_HALF", "TEXT_EFFECT_SLIDE",
    "TEXT_EFFECT_SIZE", "TEXTCONTAINER2", "DIRECTOR_F2", "INTERACTIVE_FUNCTION",
    "DRAWABLE", "TEXT", "BASEFONT", "CONTROLBASE", "CONTROLTEXT",
    "KRTTOKEN_CHARNODE", "KRTTOKEN_TEXTCONTAINER3", "KRTTOKEN_TEXT2",
    "CONTROLIMAGE", "DIRECTOR_F3", "MEDIACHANNEL",
)
assert len(NAMES) == 96

NUMBERS = {name: number for number, name in enumerate(NAMES)}

# Concrete record kinds and the link kind that names them in scene items and
# container entries.
LINK_KIND = {2: 65, 3: 66, 4: 67, 5: 68, 6: 69, 7: 70, 8: 71, 9: 72,
             13: 73, 14: 74, 24: 75, 25: 76, 34: 77}

SCENE = 0
SCENETREE_START = 1
CONTAINER_START = 60
CONTAINER_END = 61
SCENETREE_END = 62
CHARACTER_CONTAINER = 63
ARCHIVE = 30


def kind_number(kind):
    """A kind given as a number or a name (either 'COLOR_F' or 'color_f')."""
    if isinstance(kind, bool):
        raise ValueError("a kind is a number or a name, not %r" % (kind,))
    if isinstance(kind, int):
        if not 0 <= kind <= 0xFFFF:
            raise ValueError("kind %d does not fit 16 bits" % kind)
        return kind
    if isinstance(kind, str):
        text = kind.strip()
        if text.isdigit():
            return kind_number(int(text))
        try:
            return NUMBERS[text.upper()]
        except KeyError:
            raise ValueError("unknown kind name %r" % kind) from None
    raise ValueError("a kind is a number or a name, not %r" % (kind,))


def kind_name(number):
    return NAMES[number] if 0 <= number < len(NAMES) else "Unknown_%d" % number


def link_kind(number):
    return LINK_KIND.get(number, number)
