"""Ready-made descriptions: a minimal scene and a scene with every record kind of the import.

Ids are fixed so that tests can name objects: see EVERY_KIND_IDS.
"""

import copy

ROOT = 10


def minimal_scene():
    """One root container with a coloured triangle, a camera and a default director."""
    return {
        "records": [
            {"kind": "SCENE", "id": 1, "items": [
                ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", ROOT]]},
            {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
            {"kind": "COLOR_F", "id": 105, "diffuse": [1, 0, 0], "alpha": 1.0},
            {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2],
             "vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]]},
            {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
            {"kind": "SCENETREE_START", "containers": [
                {"id": ROOT, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105]]}]},
        ]
    }


_TRIANGLE = {"indices": [0, 1, 2], "vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]],
             "texcoords": [[0, 0], [1, 0], [0.5, 1]],
             "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1]],
             "colors": [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 128]],
             "outline_vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]],
             "outline_colors": [[255, 255, 255, 255]] * 3, "meshes": [3]}
_QUAD_2D = {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[0, 0], [1, 0], [1, 1], [0, 1]],
            "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
            "normals": [[0, 0, 1]] * 4, "transparent": True,
            "colors": [[255, 255, 255, 100]] * 4}


def _flat(triangle):
    out = copy.deepcopy(triangle)
    for key in ("vertices", "outline_vertices"):
        if key in out:
            out[key] = [v[:2] for v in out[key]]
    return out


def every_kind_scene():
    """A scene that uses every record kind the import reads (and an archive)."""
    records = [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["LIGHT", 101], ["LIGHT", 102], ["LIGHT", 103],
            ["BGCOLOR", 105], ["BGIMAGE", 110], ["FGIMAGE", 111],
            ["MASKINVERTFUNC", 156], ["ACTIVE_CAMERA_INDEX_FUNC", 157],
            ["DVE_CONTAINER", 170], ["DVE_CONTAINER", 171], ["DIRECTOR_F", 180],
            ["CONTROLBASE", 140], ["CONTROLBASE", 141], ["ROOT_CONTAINER", ROOT]]},
        {"kind": "CAMERA_FGL", "id": 100, "orientation": [0, 0, 0], "position": [0, 0, 20],
         "aspect": 16 / 9, "far": 1000.0, "near": 0.01, "zoom": 1.0, "type": 1,
         "track_orientation": 13, "track_position": 11},
        {"kind": "INFINITELIGHT_F", "id": 101, "color": [1, 1, 1], "direction": [0, 0, -1]},
        {"kind": "LOCALLIGHT_F", "id": 102, "color": [0.5, 0.5, 0.5], "position": [1, 2, 3],
         "track_position": 12},
        {"kind": "SPOTLIGHT_F", "id": 103, "color": [1, 0.9, 0.8], "direction": [0, -1, 0],
         "position": [0, 5, 0], "angle": 30.0, "attenuation": 0.5},
        {"kind": "MATERIAL_F", "id": 104, "diffuse": [0.8, 0.1, 0.1], "ambient": [0.1, 0, 0],
         "emission": [0, 0, 0.2], "specular": [1, 1, 1], "alpha": 0.9, "shininess": 32},
        {"kind": "COLOR_F", "id": 105, "diffuse": [0.2, 0.4, 0.6], "alpha": 1.0},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [1, 2, 3],
         "rotation": [0, 45, 0], "scaling": [2, 2, 2], "center": [0, 0, 0]},
        {"kind": "EXPERT", "id": 107, "backface": True, "blend_equation": 1,
         "draw_mode": 2, "wireframe_width": 1.5, "mirror_type": 0},
        {"kind": "LOOKAT", "id": 108, "auto_rotation": 1, "billboard_axis": 2},
        {"kind": "WINDOWMASK_F", "id": 109, "x": 0.1, "y": 0.2, "height": 0.5,
         "width": 0.6, "track_position": 11},
        {"kind": "IMAGE", "id": 110, "width": 4, "height": 4, "format": 3,
         "pixels": {"checker": [[255, 0, 0], [0, 0, 255]], "cell": 2}},
        {"kind": "IMAGE", "id": 111, "png": {"width": 4, "height": 4, "mode": "rgba",
                                             "checker": [[0, 255, 0, 255], [0, 0, 0, 0]]}},
        {"kind": "VDOIMAGE", "id": 112, "video_source": 1},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1},
        {"kind": "TEXTURE_F", "id": 114, "image": 111, "filter": 3,
         "scaling": [2, 2], "auto_scale": True},
        {"kind": "TEXTURE_F", "id": 115, "image": 112},
        dict(kind="GEOMETRY_FGL", id=120, **_TRIANGLE),
        dict(kind="GEOMETRY2D_FGL", id=121, **_QUAD_2D),
        dict(kind="GEOMETRY_FGL_HALF", id=122, **_TRIANGLE),
        dict(kind="GEOMETRY2D_FGL_HALF", id=123, **_flat(_TRIANGLE)),
        {"kind": "FLOATCHANNEL", "id": 130, "target": [106, 1],
         "values": [[0, 0, 0], [1, 2, 3], [4, 5, 6]], "step": 0.5},
        {"kind": "BOOLCHANNEL", "id": 131, "target": [ROOT, 18],
         "values": [True, False, True], "times": [0.0, 1.0, 2.0]},
        {"kind": "INTCHANNEL", "id": 132, "target": [170, 44], "values": [1, 5, -3]},
        {"kind": "UNSIGNEDINTCHANNEL", "id": 133, "target": [157, 33], "values": [0, 1]},
        {"kind": "INTCHANNELNOINTERPOLATION", "id": 134, "target": [170, 37],
         "values": [0, -100], "times": [0.0, 2.0]},
        {"kind": "CLIPCHANNEL", "id": 135, "keys": [
            {"name": "intro.mov", "in": 0.0, "out": 2.0, "time": 0.0},
            {"name": "loop.mov", "in": 1.0, "out": 3.0, "time": 2.0}]},
        {"kind": "COMMANDCHANNEL", "id": 136, "keys": [
            {"clip": 0, "param": {"hex": "01000000"}, "time": 0.5}]},
        {"kind": "GEOMCHANNEL", "id": 137, "target": [120, 39], "frames": [
            [[-1, -1, 0], [1, -1, 0], [0, 1, 0]], [[-2, -1, 0], [2, -1, 0], [0, 2, 0]]]},
        {"kind": "ACTIONCHANNEL", "id": 138, "keys": [
            {"action": "show()", "time": 0.0}, {"action": "hide()", "time": 1.5}]},
        {"kind": "MEDIACHANNEL", "id": 139, "keys": [
            {"time": 0.0, "command": 0, "file": "clip.mov"},
            {"time": 1.0, "command": 1, "file": ""}]},
        {"kind": "CONTROLTEXT", "id": 140, "name": "title", "value": "Hello \u00e9\U0001F600"},
        {"kind": "CONTROLIMAGE", "id": 141, "name": "logo", "value": "logo.png",
         "control_target": 110},
        {"kind": "ALPHAFUNC", "id": 150, "alpha": 0.5},
        {"kind": "MASKFUNC", "id": 151, "mode": 1, "value": 2},
        {"kind": "CLIPPERVALUEFUNC", "id": 152, "value": -1},
        {"kind": "ZSORTOFFFUNC", "id": 153, "off": True},
        {"kind": "ACTIVEFUNC", "id": 154, "active": True},
        {"kind": "CHARADVANCEFUNC", "id": 155, "advance": 0.25},
        {"kind": "MASKINVERTFUNC", "id": 156, "value": 1},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 157, "index": 0},
        {"kind": "INTERACTIVE_FUNCTION", "id": 158, "name": "button",
         "script": "function OnMouseDown() end"},
        {"kind": "CHARACTER_CONTAINER", "id": 160, "entries": [["COLOR_F", 105]]},
        {"kind": "DVE_CONTAINER", "id": 170, "position": [0.1, 0.1], "size": [0.5, 0.5],
         "alpha": 1.0, "priority": 1, "crop": [0, 0, 0, 0], "layer": 0, "image": 110},
        {"kind": "DVE_CONTAINER", "id": 171, "layer": 1, "clips": []},
        {"kind": "DIRECTOR_F", "id": 180, "name": "Main", "channels": list(range(130, 140)),
         "tags": [0.5, 1.0], "child": 181, "reverse": False},
        {"kind": "DIRECTOR_F2", "id": 181, "name": "Child", "next": 182, "tags": [
            {"name": "stop", "time": 1.0, "type": 1, "pause": 0.5, "direction": 0}]},
        {"kind": "DIRECTOR_F3", "id": 182, "name": "Sibling", "tags": [
            {"name": "go", "time": 2.0, "type": 0, "data": "payload"}]},
        {"kind": "ARCHIVE", "id": 190, "name": "clip.mov", "data": {"utf8": "not a movie"}},
        {"kind": "SCENETREE_START", "containers": [
            {"id": 13, "entries": [["GEOMETRY_FGL", 120], ["MATERIAL_F", 104],
                                   ["TEXTURE_F", 113], ["TRANSFORMATION_FGL", 106],
                                   ["EXPERT", 107], ["ALPHAFUNC", 150],
                                   ["ZSORTOFFFUNC", 153]]},
            {"id": 12, "entries": [["DRAWABLE", 121], ["COLOR_F", 105], ["LOOKAT", 108],
                                   ["WINDOWMASK_F", 109], ["MASKFUNC", 151],
                                   ["CLIPPERVALUEFUNC", 152], ["TEXTURE_F", 114],
                                   ["CHILD_CONTAINER", 13]]},
            {"id": 11, "entries": [["DRAWABLE", 122], ["CHARADVANCEFUNC", 155],
                                   ["INTERACTIVE_FUNCTION", 158], ["TEXTURE_F", 115],
                                   ["NEXT_CONTAINER", 12]]},
            {"id": ROOT, "entries": [["DRAWABLE", 123], ["ACTIVEFUNC", 154],
                                     ["CHARACTER_CONTAINER", 160],
                                     ["CHILD_CONTAINER", 11]]},
        ]},
    ]
    return {"records": records}


def container_cycle_scene():
    """Containers 10 -> 11 -> 10 by id: 11 names 10 as its child, a later 10 names 11."""
    return {"records": [
        {"kind": "SCENE", "id": 1, "items": [["ROOT_CONTAINER", ROOT]]},
        {"kind": "SCENETREE_START", "containers": [
            {"id": ROOT},
            {"id": 11, "entries": [["CHILD_CONTAINER", ROOT]]},
            {"id": ROOT, "entries": [["CHILD_CONTAINER", 11]]}]},
    ]}


def container_self_scene(link="CHILD_CONTAINER"):
    """Container 10 names 10 (an earlier container of that id) as its child or next."""
    return {"records": [
        {"kind": "SCENE", "id": 1, "items": [["ROOT_CONTAINER", ROOT]]},
        {"kind": "SCENETREE_START", "containers": [
            {"id": ROOT}, {"id": ROOT, "entries": [[link, ROOT]]}]},
    ]}


def director_cycle_scene(link="child"):
    """Directors 180 and 181 name each other as child (or next)."""
    return {"records": [
        {"kind": "SCENE", "id": 1, "items": [["DIRECTOR", 180], ["ROOT_CONTAINER", ROOT]]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "A", link: 181},
        {"kind": "DIRECTOR_F3", "id": 181, "name": "B", link: 180},
        {"kind": "SCENETREE_START", "containers": [{"id": ROOT}]},
    ]}
