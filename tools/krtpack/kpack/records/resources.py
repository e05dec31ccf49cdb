"""Camera, lights, material, colour, transformation, render settings, look-at, window mask."""

from .fields import vector
from .registry import encoder


@encoder("CAMERA_FGL")
def camera(w, r, ctx, kind):
    w.floats(vector(r, "orientation", 3, [0, 0, 0]))
    w.floats(vector(r, "position", 3, [0, 0, 10]))
    w.f32(r.get("aspect", 4.0 / 3.0))
    w.f32(r.get("far", 1000.0))          # far is stored before near
    w.f32(r.get("near", 0.1))
    w.f32(r.get("zoom", 1.0))
    w.i32(r.get("type", 1))               # 0 orthographic, 1 perspective
    w.u32(r.get("track_orientation", 0))
    w.u32(r.get("track_position", 0))


def _tracking(w, r):
    w.u32(r.get("track_orientation", 0))
    w.u32(r.get("track_position", 0))


@encoder("INFINITELIGHT_F")
def infinite_light(w, r, ctx, kind):
    w.floats(vector(r, "color", 3, [1, 1, 1]))
    w.floats(vector(r, "position", 3, [0, 0, 0]))
    w.floats(vector(r, "direction", 3, [0, 0, -1]))
    _tracking(w, r)


@encoder("LOCALLIGHT_F")
def local_light(w, r, ctx, kind):
    w.floats(vector(r, "color", 3, [1, 1, 1]))
    w.floats(vector(r, "position", 3, [0, 0, 0]))
    _tracking(w, r)


@encoder("SPOTLIGHT_F")
def spot_light(w, r, ctx, kind):
    w.floats(vector(r, "color", 3, [1, 1, 1]))
    w.floats(vector(r, "direction", 3, [0, 0, -1]))
    w.floats(vector(r, "position", 3, [0, 0, 0]))
    w.f32(r.get("angle", 45.0))           # the spot angle comes before the attenuation
    w.f32(r.get("attenuation", 0.0))
    _tracking(w, r)


@encoder("MATERIAL_F")
def material(w, r, ctx, kind):
    w.floats(vector(r, "diffuse", 3, [0.8, 0.8, 0.8]))
    w.floats(vector(r, "ambient", 3, [0.2, 0.2, 0.2]))
    w.floats(vector(r, "emission", 3, [0, 0, 0]))   # emission before specular
    w.floats(vector(r, "specular", 3, [0, 0, 0]))
    w.f32(r.get("alpha", 1.0))
    w.f32(r.get("shininess", 0.0))


@encoder("COLOR_F")
def color(w, r, ctx, kind):
    w.floats(vector(r, "diffuse", 3, [1, 1, 1]))
    w.f32(r.get("alpha", 1.0))


@encoder("TRANSFORMATION_FGL")
def transformation(w, r, ctx, kind):
    w.floats(vector(r, "position", 3, [0, 0, 0]))
    w.floats(vector(r, "rotation", 3, [0, 0, 0]))
    w.floats(vector(r, "scaling", 3, [1, 1, 1]))
    w.floats(vector(r, "center", 3, [0, 0, 0]))


@encoder("EXPERT")
def expert(w, r, ctx, kind):
    w.boolean(r.get("backface", False))
    w.u32(r.get("blend_equation", 0))
    w.boolean(r.get("two_sided", False))
    w.boolean(r.get("smooth", True))
    w.u32(r.get("draw_mode", 0))
    w.f32(r.get("wireframe_width", 1.0))
    w.u32(r.get("mirror_type", 0))
    w.boolean(r.get("z_draw", True))
    w.boolean(r.get("inherited", False))


@encoder("LOOKAT")
def look_at(w, r, ctx, kind):
    w.u8(r.get("auto_rotation", 0) & 0xFF)
    w.u8(r.get("billboard_axis", 0) & 0xFF)


@encoder("WINDOWMASK_F")
def window_mask(w, r, ctx, kind):
    w.f32(r.get("x", 0.0))
    w.f32(r.get("y", 0.0))
    w.f32(r.get("height", 1.0))           # height is stored before width
    w.f32(r.get("width", 1.0))
    w.u32(r.get("track_position", 0))
