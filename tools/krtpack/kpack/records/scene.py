"""The scene record (kind 0) and the scene tree (kind 1).

SCENE: "items": [[kind, id], ...]; an item of kind 60 (CONTAINER_START) has no id.
SCENETREE_START: "containers": [container, ...] written inline, children and next siblings
before the containers that name them; each may set "kind_word" (default 60) besides the
container fields; "end": false leaves out the closing SCENETREE_END. The record's id
defaults to the last container's id (the root), so that loading the root item reads it.
"""

from ..kinds import CONTAINER_START, SCENETREE_END, kind_number
from .containers import container_payload
from .registry import encoder


@encoder("SCENE")
def scene(w, r, ctx, kind):
    for item in r.get("items", []):
        if isinstance(item, dict):
            item_kind, item_id = kind_number(item["kind"]), item.get("id")
        else:
            item_kind, item_id = kind_number(item[0]), (item[1] if len(item) > 1 else None)
        w.u16(item_kind)
        if item_kind != CONTAINER_START:
            w.u32(item_id if item_id is not None else 0)


@encoder("SCENETREE_START")
def scene_tree(w, r, ctx, kind):
    for c in r.get("containers", []):
        w.u16(kind_number(c.get("kind_word", CONTAINER_START)))
        container_payload(w, c, CONTAINER_START)
    if r.get("end", True):
        w.u16(SCENETREE_END)
