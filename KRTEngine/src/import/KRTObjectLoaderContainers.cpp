/*
 * Turns binary payloads into containers, directors and video layers, and links each to the objects
 * it names by id. A loader method wraps its BinReader in a KRT_PayloadReader, reads fields in
 * record order and tests Intact before it relies on them; a null result means that the record
 * failed. References go back into the loader through LoadObjectByID, so reading one record can
 * load others first, while child and next containers come from m_trackedContainers and must have
 * been read earlier. A table maps the entry kinds of a container to its setters, and the three
 * director layouts share one reader that differs only in how tags are stored. Containers with
 * video, audio clips and finished layers are also noted in lists of the loader.
 */
#include "import/KRTObjectLoader.h"

#include "KRTStrings.h"
#include "KRT_PayloadReader.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr unsigned int kLogNotFound = 111; // "Unable to find object"
constexpr unsigned int kLogMismatch = 112; // "Object mismatch"

// A reference inside a payload: the object's id, then its content hash.
constexpr uint64_t kReferenceBytes = 8;

// Both words are read before the one Intact test, which covers them together. The id may be used
// only when the result is true; the payload then stands just past the reference.
bool ReadReference(KRT_PayloadReader& in, uint32_t& id, const wchar_t* what) {
    id = in.Fields().ReadUnsignedInt32();
    in.Fields().ReadUnsignedInt32(); // the hash: objects are found by id
    return in.Intact(what);
}

bool IsOneOf(KRT_TOKEN kind, std::initializer_list<KRT_TOKEN> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The object of a reference, checked for kind and cast for its setter. Logs under the
// reader's name what is missing (111) or of a kind the setter does not take (112).
template <typename T>
std::shared_ptr<T> Typed(const KRT_PayloadReader& in, const std::shared_ptr<KRT_Base>& object,
                         std::initializer_list<KRT_TOKEN> kinds, uint32_t entryKind, uint32_t id) {
    // Tested first because the kind check and the mismatch message below both dereference the
    // object.
    if (!object) {
        in.Log(kLogNotFound, L"Object: %s, ID: %d", GetTokenString(entryKind).c_str(),
               static_cast<int>(id));
        return nullptr;
    }
    std::shared_ptr<T> typed;
    // The cast alone would not do: one C++ class can stand for several kinds, as KRT_Clip does for
    // VDOCLIP, AUDIOCLIP and EXTERNALVDO, so the token decides and the cast only supplies the
    // type.
    if (IsOneOf(object->GetObjectToken(), kinds))
        typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        in.Log(kLogMismatch, L"Object: %s, ID: %d is of kind %s", GetTokenString(entryKind).c_str(),
               static_cast<int>(id), GetTokenString(object->GetObjectToken()).c_str());
    return typed;
}

// --- Container entries ------------------------------------------------------------------

constexpr std::initializer_list<KRT_TOKEN> kGeometryKinds = {
    GEOMETRY_FGL, GEOMETRY2D_FGL, GEOMETRY_FGL_HALF, GEOMETRY2D_FGL_HALF};
constexpr std::initializer_list<KRT_TOKEN> kTextContainerKinds = {TEXTCONTAINER, TEXTCONTAINER2,
                                                                  KRTTOKEN_TEXTCONTAINER3};
// Written out in full, not built from the two lists above, so a geometry or text container kind
// added there must be added here too. TEXT and KRTTOKEN_TEXT2 have no other way into a container
// than the DRAWABLE entry.
constexpr std::initializer_list<KRT_TOKEN> kDrawableKinds = {
    GEOMETRY_FGL, GEOMETRY2D_FGL, GEOMETRY_FGL_HALF, GEOMETRY2D_FGL_HALF,
    PARTICLE,     TEXTCONTAINER,  TEXTCONTAINER2,    KRTTOKEN_TEXTCONTAINER3,
    TEXT,         KRTTOKEN_TEXT2};

// What one entry of a container record does with the object it names: the kinds its slot
// takes and the setter that puts the object there.
struct EntryRule {
    KRT_TOKEN kind; // after the link-kind mapping
    std::initializer_list<KRT_TOKEN> accepts;
    bool (*attach)(KRT_Container& container, const std::shared_ptr<KRT_Base>& object);
};

// Makes one plain function for each pair of class and setter, so that the table can hold setters
// with different parameter types behind one pointer type. A failed cast gives false just as a
// refusing setter does, and LoadContainer reports both as a refusal.
template <typename T, bool (KRT_Container::*Set)(const std::shared_ptr<T>&)>
bool Attach(KRT_Container& container, const std::shared_ptr<KRT_Base>& object) {
    const std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
    return typed && (container.*Set)(typed);
}

// Looked up by the kind of the entry, which names the slot and can differ from the kind of the
// object. A COLOR entry and a MATERIAL entry both take MATERIAL_F or COLOR_F objects, yet end in
// different setters; a GEOMETRY entry takes any of four geometry kinds. The braced lists live as
// long as this table because it has static storage; a rule built as a temporary and copied out
// would leave its list dangling.
const EntryRule kEntryRules[] = {
    {EXPERT, {EXPERT}, &Attach<KRT_Expert, &KRT_Container::SetExpert>},
    {LOOKAT, {LOOKAT}, &Attach<KRT_LookAt, &KRT_Container::SetLookAt>},
    {VDOCLIP, {VDOCLIP, EXTERNALVDO}, &Attach<KRT_Clip, &KRT_Container::SetVideoClip>},
    {AUDIOCLIP, {AUDIOCLIP}, &Attach<KRT_Clip, &KRT_Container::SetAudioClip>},
    {PARTICLE, {PARTICLE}, &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
    {TEXTCONTAINER, kTextContainerKinds, &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
    {TEXTCONTAINER2, kTextContainerKinds, &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
    {KRTTOKEN_TEXTCONTAINER3, kTextContainerKinds,
     &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
    {ALPHAFUNC, {ALPHAFUNC}, &Attach<KRT_AlphaFunc, &KRT_Container::SetAlphaFunc>},
    {MASKFUNC, {MASKFUNC}, &Attach<KRT_MaskFunc, &KRT_Container::SetMaskFunc>},
    {CLIPPERVALUEFUNC,
     {CLIPPERVALUEFUNC},
     &Attach<KRT_ClipperValueFunc, &KRT_Container::SetClipperValueFunc>},
    {ZSORTOFFFUNC, {ZSORTOFFFUNC}, &Attach<KRT_ZSortOffFunc, &KRT_Container::SetZSortOffFunc>},
    {CHARADVANCEFUNC,
     {CHARADVANCEFUNC},
     &Attach<KRT_CharAdvanceFunc, &KRT_Container::SetCharAdvanceFunc>},
    {MATERIAL, {MATERIAL_F, COLOR_F}, &Attach<KRT_Color, &KRT_Container::SetMaterial>},
    {COLOR, {MATERIAL_F, COLOR_F}, &Attach<KRT_Color, &KRT_Container::SetColor>},
    {TRANSFORMATION,
     {TRANSFORMATION_FGL},
     &Attach<KRT_Transformation, &KRT_Container::SetTransformation>},
    {TEXTURE, {TEXTURE_F}, &Attach<KRT_Texture, &KRT_Container::AddTexture>},
    {GEOMETRY, kGeometryKinds, &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
    {WINDOWMASK, {WINDOWMASK_F}, &Attach<KRT_WindowMask, &KRT_Container::SetWindowMask>},
    {INTERACTIVE_FUNCTION,
     {INTERACTIVE_FUNCTION},
     &Attach<KRT_InteractiveFunc, &KRT_Container::SetInteractiveFunc>},
    {DRAWABLE, kDrawableKinds, &Attach<KRT_Drawable, &KRT_Container::SetDrawableObject>},
};

// Null means that the kind has no slot, which LoadContainer does not treat as an error. The search
// returns the first match, so a second row for the same kind would have no effect.
const EntryRule* FindEntryRule(KRT_TOKEN kind) {
    for (const EntryRule& rule : kEntryRules)
        if (rule.kind == kind)
            return &rule;
    return nullptr;
}

// --- Directors --------------------------------------------------------------------------

enum class DirectorLayout { F, F2, F3 };

// The smallest tag record: name length, time, type, pause time, direction, and in the third
// layout the length of the attached data.
uint64_t MinTagBytes(DirectorLayout layout) {
    // Five fields of 4 bytes make 20, and the data length makes 24, both with empty texts. With
    // 100 bytes left, ReadCount therefore lets through at most 5 records of the second layout or 4
    // of the third.
    return layout == DirectorLayout::F3 ? 24 : 20;
}

// Relies on the numeric order of the tokens: whatever lies between BOOLCHANNEL and GEOMCHANNEL
// counts as a channel. A token inserted into that range is accepted here, and then only the cast
// in ReadChannels can turn it away.
bool IsChannelKind(KRT_TOKEN kind) {
    return (kind >= BOOLCHANNEL && kind <= GEOMCHANNEL) || kind == ACTIONCHANNEL ||
           kind == MEDIACHANNEL;
}

constexpr std::initializer_list<KRT_TOKEN> kDirectorKinds = {DIRECTOR_F, DIRECTOR_F2, DIRECTOR_F3};

// A count of records of at least recordBytes each, checked against the bytes left.
bool ReadCount(KRT_PayloadReader& in, int32_t& count, uint64_t recordBytes, const wchar_t* what) {
    count = in.Fields().ReadInt32();
    if (!in.Intact(what))
        return false;
    // Must come before the cast below, where -1 would turn into a huge unsigned number and be
    // reported as too many records. A count of 0 passes.
    if (count < 0)
        return in.Refuse(L"%s: negative count %d", what, count);
    // The product is formed in 64 bits, so no 32-bit count can wrap it. Five references of 8 bytes
    // need 40 bytes; with 39 left the count is refused before anything is reserved or looped over.
    if (static_cast<uint64_t>(count) * recordBytes > in.BytesLeft())
        return in.Refuse(L"%s: %d records cannot fit in the %llu bytes left", what, count,
                         static_cast<unsigned long long>(in.BytesLeft()));
    return true;
}

// A missing channel is skipped, but an object of another kind, or a channel the director refuses,
// fails the whole director.
bool ReadChannels(KRTObjectLoader& loader, KRT_PayloadReader& in, KRT_Director& director) {
    int32_t count = 0;
    if (!ReadCount(in, count, kReferenceBytes, L"Channels"))
        return false;
    // A file may list one channel many times; the director holds it once, so a listing
    // seen already is not looked up again.
    std::unordered_set<uint32_t> listed;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!ReadReference(in, id, L"channel reference"))
            return false;
        // The reference has already been consumed at this point, so skipping keeps the payload in
        // step with the loop. An id that was not found is remembered as well and is logged only
        // once.
        if (!listed.insert(id).second)
            continue;
        const std::shared_ptr<KRT_Base> object = loader.LoadObjectByID(id, KRT_LOADER_NORMAL);
        if (!object) {
            // A channel that is not there is skipped.
            in.Log(kLogNotFound, L"Channel ID: %d not found", static_cast<int>(id));
            continue;
        }
        std::shared_ptr<KRT_ChannelBase> channel;
        if (IsChannelKind(object->GetObjectToken()))
            channel = std::dynamic_pointer_cast<KRT_ChannelBase>(object);
        if (!channel) {
            in.Log(kLogMismatch, L"Channel ID: %d is of kind %s", static_cast<int>(id),
                   GetTokenString(object->GetObjectToken()).c_str());
            return false;
        }
        if (!director.AddChannel(channel))
            return false;
    }
    return true;
}

// First layout: T tag times in one float block; only the times the block holds are used.
bool ReadTagTimes(KRT_PayloadReader& in, KRT_Director& director) {
    const int32_t count = in.Fields().ReadInt32();
    if (!in.Intact(L"tag count"))
        return false;
    // Without tags the record has no length word either, so nothing more may be read here; the
    // next field is the director's name.
    if (count <= 0)
        return true;
    const int32_t length = in.Fields().ReadInt32();
    if (!in.Intact(L"tag times"))
        return false;
    // An empty block leaves the director without tags, whatever the count said.
    if (length <= 0)
        return true;
    const std::optional<std::vector<uint8_t>> block = in.Bytes(length, L"Tag times");
    if (!block)
        return false;
    // Count and block length are independent, and the smaller one wins. A count of 5 with a block
    // of 14 bytes holds 3 whole floats, so 3 tags are made and the last 2 bytes are ignored; a
    // count of 2 with 40 bytes makes 2 tags.
    const size_t held = block->size() / sizeof(float);
    if (static_cast<size_t>(count) > held)
        in.Log(KRT_PayloadReader::kLogLoading, L"%d tags named, %zu tag times held", count, held);
    std::vector<KRT_StopTag> tags(std::min(static_cast<size_t>(count), held));
    for (size_t i = 0; i < tags.size(); ++i) {
        float time;
        // Copied byte by byte because the block is a byte array: reading it through a float
        // pointer would break the aliasing rules.
        std::memcpy(&time, block->data() + i * sizeof(float), sizeof time);
        tags[i].SetTagTime(time);
    }
    director.AddStopTags(std::move(tags));
    return true;
}

// Second and third layouts: T tag records.
bool ReadTagRecords(KRT_PayloadReader& in, KRT_Director& director, DirectorLayout layout) {
    int32_t count = 0;
    if (!ReadCount(in, count, MinTagBytes(layout), L"Tags"))
        return false;
    // Sorted once when all are read: a record may list its tags in any order.
    std::vector<KRT_StopTag> tags;
    // The reservation is bounded by the payload, since ReadCount has already tied the count to the
    // bytes left.
    tags.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const std::optional<std::wstring> name = in.NarrowText(L"Tag name");
        if (!name)
            return false;
        KRT_StopTag tag;
        tag.SetTagName(*name);
        tag.SetTagTime(in.Fields().ReadFloat32());
        tag.SetTagType(static_cast<KRT_StopTag::KRT_TAGTYPE>(in.Fields().ReadInt32()));
        tag.SetPauseTime(in.Fields().ReadFloat32());
        tag.SetTagDirection(static_cast<KRT_StopTag::KRT_TAGDIRECTION>(in.Fields().ReadInt32()));
        // Covers the four fixed fields read above; a tag cut short fails the director before any
        // tag has been added to it.
        if (!in.Intact(L"tag fields"))
            return false;
        // Only the third layout carries this text. Reading it for the second would swallow the
        // start of the next tag or of the director's name.
        if (layout == DirectorLayout::F3) {
            const std::optional<std::wstring> data = in.NarrowText(L"Tag data");
            if (!data)
                return false;
            tag.SetAttachedData(*data);
        }
        tags.push_back(std::move(tag));
    }
    director.AddStopTags(std::move(tags));
    return true;
}

// A director with an empty or unreadable name is taken for a damaged cache.
bool ReadDirectorName(KRT_PayloadReader& in, KRT_Director& director) {
    const int32_t length = in.Fields().ReadInt32();
    if (!in.Intact(L"director name"))
        return false;
    if (length < 0)
        return in.Refuse(L"Director name has a negative length (%d)", length);
    // Unlike a negative length, which only refuses the record, an empty name, one that is too long
    // and one that converts to nothing each purge the cache.
    if (length == 0) {
        in.PurgeCache(L"Director name is empty");
        return false;
    }
    // Compared before ReadString, so a damaged length never reaches the read.
    if (static_cast<uint64_t>(length) > in.BytesLeft()) {
        in.PurgeCache(L"Director name of %d bytes is longer than the %llu bytes left", length,
                      static_cast<unsigned long long>(in.BytesLeft()));
        return false;
    }
    const std::string bytes = in.Fields().ReadString(static_cast<uint32_t>(length));
    if (!in.Intact(L"director name"))
        return false;
    const std::wstring name = KRTPlatform::ForceToWideChar(bytes);
    // A length above 0 does not ensure a usable name, so the converted text is tested again.
    if (name.empty()) {
        in.PurgeCache(L"Director name of %d bytes reads empty", length);
        return false;
    }
    director.SetDirectorName(name);
    return true;
}

// The director a link names: empty and true when it is not there (skipped, logged); false
// for an object of another kind.
bool LinkedDirector(KRT_PayloadReader& in, const std::shared_ptr<KRT_Base>& object, uint32_t id,
                    const wchar_t* what, std::shared_ptr<KRT_Director>& linked) {
    // Cleared first so that a true result with an empty pointer can only mean a missing director.
    // Callers have to look at both the result and the pointer.
    linked.reset();
    if (!object) {
        in.Log(kLogNotFound, L"Director %s ID: %d not found", what, static_cast<int>(id));
        return true;
    }
    if (IsOneOf(object->GetObjectToken(), kDirectorKinds))
        linked = std::dynamic_pointer_cast<KRT_Director>(object);
    if (!linked) {
        in.Log(kLogMismatch, L"Director %s ID: %d is of kind %s", what, static_cast<int>(id),
               GetTokenString(object->GetObjectToken()).c_str());
        return false;
    }
    return true;
}

// The first child: a director that is not there is skipped; one of another kind, or one
// the link refuses, fails the director.
bool ReadChild(KRTObjectLoader& loader, KRT_PayloadReader& in, KRT_Director& director) {
    uint32_t id = 0;
    if (!ReadReference(in, id, L"first child"))
        return false;
    // An id of 0 stands for no child: nothing is looked up and nothing is logged.
    if (id == 0)
        return true;
    std::shared_ptr<KRT_Director> linked;
    if (!LinkedDirector(in, loader.LoadObjectByID(id, KRT_LOADER_NORMAL), id, L"first child",
                        linked))
        return false;
    // A missing child counts as success; otherwise the answer of the link decides.
    return !linked || director.SetChild(std::move(linked));
}

// The chain of next siblings after first, read in a loop at one level of nesting. A
// director that is not there ends the chain; one of another kind, or one the link refuses,
// fails the director that names it, as if each had been read by the one before: the chain
// ends before that director (the first director itself fails).
bool ReadSiblingChain(KRTObjectLoader& loader, KRT_PayloadReader& in, KRT_Director& first,
                      uint32_t nextId) {
    // Holds the director that names last, and stays null while last is still the first director.
    // Suppose A names B, B names C, and C is of another kind: before is A and last is B, so A's
    // next link is cleared, B leaves the chain and A still loads. If B itself is of the wrong
    // kind, before is null and A fails.
    KRT_Director* before = nullptr;
    KRT_Director* last = &first;
    std::optional<uint32_t> id = nextId;
    while (id && *id != 0) {
        // Fresh in each round: if LoadSibling leaves it empty, the loop ends after this sibling is
        // linked instead of reusing an old id.
        std::optional<uint32_t> after;
        const std::shared_ptr<KRT_Base> object = loader.LoadSibling(*id, after);
        std::shared_ptr<KRT_Director> linked;
        const bool linkable = LinkedDirector(in, object, *id, L"next sibling", linked) &&
                              (!linked || last->SetNext(linked));
        if (!linkable) {
            if (!before)
                return false;
            before->SetNext(nullptr);
            in.Log(kLogNotFound, L"Director next sibling ID: %d not found",
                   static_cast<int>(last->GetID()));
            return true;
        }
        // The links made so far stay; only the rest of the chain is lost.
        if (!linked)
            return true;
        before = last;
        last = linked.get();
        id = after;
    }
    return true;
}

// Reads channels, two flags, tags, name, first child, next sibling and an optional reverse flag,
// in that order. The layout affects the tags alone. Children are loaded by nested calls, whereas
// siblings are walked in a loop by the first director of the chain.
std::shared_ptr<KRT_Director> LoadAnyDirector(KRTObjectLoader& loader, BinReader* reader,
                                              uint32_t size, DirectorLayout layout,
                                              const wchar_t* module) {
    // Asked first: what this director loads is read deeper.
    const bool readAsSibling = loader.IsReadAsSibling();
    KRT_PayloadReader in(*reader, module);
    auto director = std::make_shared<KRT_DirectorF>();
    if (!ReadChannels(loader, in, *director))
        return nullptr;
    director->SetAutoStart(in.Fields().ReadBool());
    director->SetNeedToProcess(in.Fields().ReadBool());
    if (!in.Intact(L"director flags"))
        return nullptr;
    const bool tagsRead = layout == DirectorLayout::F ? ReadTagTimes(in, *director)
                                                      : ReadTagRecords(in, *director, layout);
    uint32_t nextId = 0;
    // The order of these calls is the order of the fields in the record, and the short circuit
    // stops at the first failure. Rearranging them would read one field's bytes as another's.
    if (!tagsRead || !ReadDirectorName(in, *director) || !ReadChild(loader, in, *director) ||
        !ReadReference(in, nextId, L"next sibling"))
        return nullptr;
    // The reverse flag came later: older records end before it.
    if (reader->GetTotalRead() < size && in.BytesLeft() > 0)
        director->SetReverse(in.Fields().ReadBool());
    // A director that is itself read as a sibling passes the next id back instead of following it,
    // so a chain of 1000 siblings does not nest 1000 loads. Only a director read in another way
    // walks the chain.
    if (readAsSibling)
        loader.HandOnNextSibling(nextId);
    else if (!ReadSiblingChain(loader, in, *director, nextId))
        return nullptr;
    // Comes after the channels, tags and child are in place. The first director of a chain has its
    // siblings linked by now, but one read as a sibling does not have its own next link yet.
    director->CalculateTimeFrame();
    return director;
}

} // namespace

// Entries name their objects by id; CHILD and NEXT entries name containers read before
// this one. Any entry whose object is missing, of another kind than its slot takes, or
// refused by its slot fails the container; a container record must end with its end mark.
std::shared_ptr<KRT_Container> KRTObjectLoader::LoadContainer(BinReader* reader) {
    // After the id and hash comes a run of entries, each a 16-bit token and an object id. Unlike
    // the references elsewhere, an entry has no hash, so ReadReference must not be used for it.
    KRT_PayloadReader in(*reader, L"LoadContainer");
    const uint32_t ownId = in.Fields().ReadUnsignedInt32();
    const uint32_t ownHash = in.Fields().ReadUnsignedInt32();
    if (!in.Intact(L"id and hash"))
        return nullptr;
    if (ownId == 0) {
        in.Refuse(L"A container needs an id other than 0");
        return nullptr;
    }
    auto container = std::make_shared<KRT_Container>();
    container->SetID(ownId);
    container->SetHash(ownHash);
    for (;;) {
        unsigned short stored = 0;
        if (!reader->ReadNextToken(stored)) {
            in.Refuse(L"Container ID: %d ends without its end mark", static_cast<int>(ownId));
            return nullptr;
        }
        // Compared as stored, before the kind is mapped and before an id is read, because the end
        // mark has no id after it.
        if (stored == CONTAINER_END)
            return container;
        const uint32_t id = in.Fields().ReadUnsignedInt32();
        if (!in.Intact(L"entry id"))
            return nullptr;
        const KRT_TOKEN kind = ConvertCompatibleLinkToken(stored);

        if (kind == CHILD_CONTAINER || kind == NEXT_CONTAINER) {
            // Caught ahead of the lookup, since a container linked to itself would make the tree
            // endless.
            if (id == ownId) {
                in.Refuse(L"Container ID: %d names itself as %s", static_cast<int>(ownId),
                          GetTokenString(kind).c_str());
                return nullptr;
            }
            const auto tracked = m_trackedContainers.find(id);
            if (tracked == m_trackedContainers.end()) {
                in.Log(kLogNotFound, L"Object: %s, ID: %d", GetTokenString(kind).c_str(),
                       static_cast<int>(id));
                return nullptr;
            }
            const bool linked = kind == CHILD_CONTAINER ? container->SetChild(tracked->second)
                                                        : container->SetNext(tracked->second);
            // After a refused link the named container is no longer tracked, so a later container
            // that names the same id will not find it.
            if (!linked) {
                m_trackedContainers.erase(tracked);
                return nullptr;
            }
            continue;
        }

        // Loaded before the slot is looked up, so a missing object fails the container even when
        // its kind has no row in the table.
        const std::shared_ptr<KRT_Base> object = LoadObjectByID(id, KRT_LOADER_NORMAL);
        if (!object) {
            in.Log(kLogNotFound, L"Object: %s, ID: %d", GetTokenString(kind).c_str(),
                   static_cast<int>(id));
            return nullptr;
        }
        const EntryRule* rule = FindEntryRule(kind);
        if (!rule)
            continue; // loaded, not attached
        if (!IsOneOf(object->GetObjectToken(), rule->accepts)) {
            in.Log(kLogMismatch, L"Object: %s, ID: %d is of kind %s", GetTokenString(kind).c_str(),
                   static_cast<int>(id), GetTokenString(object->GetObjectToken()).c_str());
            return nullptr;
        }
        // Null for everything but clips. An audio clip gets its device format before it is
        // attached, so the setter already sees the value.
        const std::shared_ptr<KRT_Clip> clip = std::dynamic_pointer_cast<KRT_Clip>(object);
        if (kind == AUDIOCLIP && clip)
            clip->SetAudioDeviceFormat(1);
        if (!rule->attach(*container, object)) {
            in.Refuse(L"Object: %s, ID: %d was refused by the container",
                      GetTokenString(kind).c_str(), static_cast<int>(id));
            return nullptr;
        }
        // The lists differ in what they hold: for video the container is noted, for audio the clip
        // itself. The clip cannot be null here, because attach has just succeeded with the same
        // cast.
        if (kind == VDOCLIP)
            m_videoContainers.push_back(container);
        else if (kind == AUDIOCLIP)
            m_clips.push_back(clip);
    }
}

// Thirteen fixed fields are followed by one of two tails, chosen by the last flag: a single
// picture reference, or a count and that many clip references. A missing picture or clip leaves
// the layer valid, while a clip reference to an object of another kind fails it.
std::shared_ptr<KRT_DVEContainer> KRTObjectLoader::LoadDVEContainer(BinReader* reader) {
    KRT_PayloadReader in(*reader, L"LoadDVEContainer");
    BinReader& fields = in.Fields();
    auto dve = std::make_shared<KRT_DVEContainer>();
    dve->SetPositionX(fields.ReadFloat32());
    dve->SetPositionY(fields.ReadFloat32());
    dve->SetSizeX(fields.ReadFloat32());
    dve->SetSizeY(fields.ReadFloat32());
    dve->SetAlpha(fields.ReadFloat32());
    dve->SetPriority(fields.ReadInt32());
    dve->SetCropLeft(fields.ReadFloat32());
    dve->SetCropRight(fields.ReadFloat32());
    dve->SetCropTop(fields.ReadFloat32());
    dve->SetCropBottom(fields.ReadFloat32());
    dve->SetDVENumber(fields.ReadInt32());
    dve->SetHasLocalClip(fields.ReadBool());
    dve->SetOnlyStaticPicture(fields.ReadBool());
    if (!in.Intact(L"layer fields"))
        return nullptr;

    if (dve->IsOnlyStaticPicture()) {
        uint32_t id = 0;
        if (!ReadReference(in, id, L"static picture"))
            return nullptr;
        const std::shared_ptr<KRT_Base> image = LoadObjectByID(id, KRT_LOADER_NORMAL);
        // The object's kind is not tested here; SetImage receives it as loaded, and its refusal
        // fails the layer.
        if (image) {
            auto texture = std::make_shared<KRT_TextureF>();
            if (!texture->SetImage(image) || !dve->SetTexture(texture))
                return nullptr;
        } else {
            // The layer loads without a picture.
            in.Log(kLogNotFound, L"Object: %s, ID: %d", GetTokenString(IMAGE).c_str(),
                   static_cast<int>(id));
        }
    } else {
        const uint32_t count = fields.ReadUnsignedInt32();
        if (!in.Intact(L"clip count"))
            return nullptr;
        // Widened before multiplying: 536870912 clips times 8 is exactly 2 to the 32nd, which
        // would wrap to 0 in 32 bits and pass the test.
        if (static_cast<uint64_t>(count) * kReferenceBytes > in.BytesLeft()) {
            in.Refuse(L"%u clips cannot fit in the %llu bytes left", count,
                      static_cast<unsigned long long>(in.BytesLeft()));
            return nullptr;
        }
        // Stays null only when the count is 0, and then the loop that uses it does not run.
        std::shared_ptr<KRT_Image> layerImage;
        if (count > 0) {
            // The layer's frame buffer.
            layerImage = std::make_shared<KRT_Image>();
            auto texture = std::make_shared<KRT_TextureF>();
            if (!texture->SetImage(layerImage) || !dve->SetTexture(texture))
                return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            if (!ReadReference(in, id, L"clip reference"))
                return nullptr;
            const std::shared_ptr<KRT_Base> object = LoadObjectByID(id, KRT_LOADER_NORMAL);
            if (!object) {
                // A clip that did not load is left out of the layer.
                in.Log(kLogNotFound, L"Object: %s, ID: %d", GetTokenString(VDOCLIP).c_str(),
                       static_cast<int>(id));
                continue;
            }
            const std::shared_ptr<KRT_Clip> clip =
                Typed<KRT_Clip>(in, object, {VDOCLIP, AUDIOCLIP, EXTERNALVDO}, VDOCLIP, id);
            if (!clip)
                return nullptr;
            // Has to come before the source number is read below, so that for a local clip the
            // layer's own number is the one tested and passed to the image.
            if (dve->HasLocalClip())
                clip->SetVideoSourceNumber(dve->GetDVENumber());
            clip->SetIsUsedByScenes(true);
            const int source = clip->GetVideoSourceNumber();
            // Only the first reference can give the image a live source, and a reference skipped
            // above still counts. A first clip that needs a new address and has source 2 sets the
            // image to 2; with source 4 or -1 the image is left as it is.
            if (i == 0 && clip->IsNeedToGetNewURL() && source >= 0 && source <= 3)
                layerImage->SetVideoSourceNumber(source);
            if (!dve->AddClip(clip))
                return nullptr;
        }
    }
    // Reached only by a complete layer; the failure paths above return before the list is touched.
    m_videoLayers.push_back(dve);
    return dve;
}

// The size is the end of the record as counted by the reader's total read. It is used only to tell
// whether a reverse flag follows the sibling reference.
std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector(BinReader* reader, uint32_t size) {
    return LoadAnyDirector(*this, reader, size, DirectorLayout::F, L"LoadDirector");
}

// Tags are full records here, with name, type, pause time and direction, but without attached
// data.
std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector2(BinReader* reader, uint32_t size) {
    return LoadAnyDirector(*this, reader, size, DirectorLayout::F2, L"LoadDirector2");
}

// As the second layout, with a text of attached data at the end of each tag.
std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector3(BinReader* reader, uint32_t size) {
    return LoadAnyDirector(*this, reader, size, DirectorLayout::F3, L"LoadDirector3");
}
