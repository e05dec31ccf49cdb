// Scene import against the bare work it cannot avoid: a 50 MB package imported into the
// mapped cache against a memcpy of the same bytes into a mapping (plain) and against zlib
// inflating the same blocks (compressed); the trailer check of a 300 MB file against zlib's
// crc32 of the same bytes in memory; and a 1,000-container scene built from the cache
// against the same tree built through the factory in memory.
#include "KRTError.h"
#include "KRTZipData.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "import/KRT_Token.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStation = 1;
constexpr uint32_t kScene = 500;
// A lower bound, not the exact size: Records() adds whole records until it is reached, so the data
// overshoots by less than one record.
constexpr uint64_t kPackageBytes = 50u << 20;
// Also the size of FileMapping, so it must stay larger than the decoded records, which RunImport
// stores and the references write there.
constexpr uint32_t kCacheSize = 100u << 20; // the default cache size
constexpr uint64_t kCrcFileBytes = 300u << 20;

// Unlike assert, this also works in builds with NDEBUG, so calls with side effects, such as the
// import itself, can stand inside it.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Appends values back to back with no padding, in the byte order of the machine. Each append
// returns the object, so a record head can be written as one chain.
class Bytes {
public:
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        m_data.insert(m_data.end(), bytes, bytes + size);
        return *this;
    }
    std::string& str() { return m_data; }

private:
    std::string m_data;
};

// Builds 24 bytes: the four letters without their terminating zero, then five 32-bit fields. The
// fourth field is the one that varies, 0 for plain records and 1 for the block stream.
std::string Header(uint32_t compression) {
    Bytes header;
    header.raw("KRTV", 4).u32(0x15080000).u32(0).u32(0x15080000).u32(compression).u32(0);
    return header.str();
}

// The checksum covers what the string holds at the call, header included, so this has to be the
// last append.
void AppendTrailer(std::string& file) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data()), file.size());
    Bytes trailer;
    trailer.u32(static_cast<uint32_t>(crc));
    file += trailer.str();
}

// Records of 20 to 180 KB, like images and geometry, filled with text-like data that
// deflates about as well as scene data does.
std::string Records() {
    std::string records;
    // A fixed seed gives the same records on each run, which keeps timings comparable. The
    // multiplication wraps modulo 2^32, which is well defined for unsigned values.
    uint32_t state = 0x2545F491u;
    for (uint32_t id = 1; records.size() < kPackageBytes; ++id) {
        state = state * 1664525u + 1013904223u;
        // Gives 20,000 to 179,999 bytes. The shift drops the low bits, which repeat after short
        // periods in a generator of this kind.
        const uint32_t size = 20000 + (state >> 8) % 160000;
        std::string payload;
        payload.reserve(size + 64);
        // For id 1 the first lines are "v 7919 0 n0" and "v 7950 17 n1". A line has at most 16
        // characters, so the overshoot past size fits the 64 spare bytes reserved and the string
        // never reallocates.
        for (uint32_t i = 0; payload.size() < size; ++i)
            payload += "v " + std::to_string((id * 7919 + i * 31) % 10007) + " " +
                       std::to_string((i * 17) % 997) + " n" + std::to_string(i % 13) + "\n";
        // Cuts the last line short, because the payload has to be as long as the size written into
        // the head.
        payload.resize(size);
        Bytes head;
        // A head of 14 bytes: type, id, hash and payload size. Adding the id to a constant gives
        // each record a hash of its own.
        head.u16(IMAGE).u32(id).u32(0x10000000u + id).u32(size);
        records += head.str() + payload;
    }
    return records;
}

// Both packages are made from one set of records, so the plain and compressed runs deliver the
// same decoded bytes. The folder is declared first and therefore exists before Write() needs it
// and is removed after the other members are gone.
struct Packages {
    quelm::test::TempDir folder;
    std::string records;     // the decoded record bytes
    std::string blockStream; // the same records as the block stream of the compressed package
    std::wstring plainPath;
    std::wstring compressedPath;

    Packages() : records(Records()) {
        std::string plain = Header(0) + records;
        AppendTrailer(plain);
        plainPath = Write("plain.krt", plain);

        // The block stream our writer makes; the reference inflates exactly these blocks.
        const std::string streamPath = (folder.path() / "stream.bin").string();
        const int fd = ::open(streamPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        Check(fd >= 0);
        KRTZipData zip;
        unsigned int total = 0;
        // Receives the length of the stream in total, which sizes the buffer for reading it back.
        Check(zip.ZipData(fd, reinterpret_cast<const unsigned char*>(records.data()),
                          static_cast<unsigned int>(records.size()), &total, nullptr, true));
        blockStream.resize(total);
        // pread takes its own offset, so the file position left behind by the writing does not
        // matter. A short read aborts.
        Check(::pread(fd, blockStream.data(), total, 0) == static_cast<ssize_t>(total));
        ::close(fd);
        // The header stays uncompressed, and the trailer is computed over the compressed bytes,
        // not over the records.
        std::string compressed = Header(1) + blockStream;
        AppendTrailer(compressed);
        compressedPath = Write("compressed.krt", compressed);
    }
    std::wstring Write(const char* name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(folder.path() / name, std::ios::binary) << bytes;
        return (folder.path() / name).wstring();
    }
};

const Packages& GetPackages() {
    // Built at the first call and kept until the program ends. The library may call a benchmark
    // function several times to find its iteration count, and this keeps the costly setup from
    // being repeated.
    static const Packages packages;
    return packages;
}

// The services an import needs, with a cache of the default size in a scratch folder.
struct ImportServices {
    // Members are destroyed in reverse order, so the manager goes first, then the store, and the
    // scratch folder last. Keep this order when adding members.
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    KRTZipData zip;
    MemMappedManager store;
    // Held by pointer so that BM_LoadSceneOurs can replace the manager while the store and its
    // cached records stay.
    std::unique_ptr<KrtObjectManager> manager = std::make_unique<KrtObjectManager>();
    ImportServices() {
        Check(store.OpenMemMappedFile((cache.path() / "quelm_cache.qmc").wstring(), kCacheSize));
    }
};

void RunImport(benchmark::State& state, bool compressed) {
    const Packages& packages = GetPackages();
    ImportServices services;
    const std::wstring& path = compressed ? packages.compressedPath : packages.plainPath;
    for (auto _ : state) {
        // Emptied record by record, so that the mapping stays warm like a running cache's
        // (the reference's mapping is reused too).
        state.PauseTiming();
        // Without this, a second pass would import into a cache that still holds the records of
        // the first and would no longer measure the same work.
        for (const PackageHeaderWOffset& record : services.store.GetAllPackageDetail())
            services.store.DelPackage(record.header.hash);
        state.ResumeTiming();
        // A failed import aborts the program, so it cannot show up as a fast one.
        Check(services.manager->ImportKRTFile(path, kStation, kScene) == KrtObjectManager::IMPORT_DONE);
    }
    // Counts decoded record bytes for both kinds of package, without header and trailer, so the
    // rates can be compared with those of the references.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packages.records.size()));
}

// A file of the cache's size, mapped shared like the cache file, reused like the cache's.
struct FileMapping {
    quelm::test::TempDir folder;
    uint8_t* bytes = nullptr;
    FileMapping() {
        const int fd = ::open((folder.path() / "mapping.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // The new file is empty, and touching a mapped page beyond a file's end raises SIGBUS, so
        // its full length is allocated first. posix_fallocate returns the error number itself,
        // hence the comparison with 0.
        Check(fd >= 0 && ::posix_fallocate(fd, 0, kCacheSize) == 0);
        // The mapping keeps its own reference to the file, so the descriptor can be closed right
        // after this.
        void* mapped = ::mmap(nullptr, kCacheSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        Check(mapped != MAP_FAILED);
        bytes = static_cast<uint8_t*>(mapped);
    }
    // Runs before the folder member is destroyed, so the file is unmapped before it is removed.
    ~FileMapping() { ::munmap(bytes, kCacheSize); }
};

void BM_ImportPlainOurs(benchmark::State& state) {
    RunImport(state, false);
    // The label is text shown beside the result; nothing here tests the ratio.
    state.SetLabel("goal<=2");
}

void BM_ImportPlainReference(benchmark::State& state) {
    const Packages& packages = GetPackages();
    FileMapping mapping;
    for (auto _ : state) {
        std::memcpy(mapping.bytes, packages.records.data(), packages.records.size());
        // Makes the compiler assume that the written memory is read, so the copy cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packages.records.size()));
}

void BM_ImportCompressedOurs(benchmark::State& state) {
    RunImport(state, true);
    state.SetLabel("goal<=1.5");
}

// zlib alone: every block of the stream, already in memory, inflated to its place in the
// mapping (stored blocks copied).
void BM_ImportCompressedReference(benchmark::State& state) {
    const Packages& packages = GetPackages();
    FileMapping mapping;
    const auto* stream = reinterpret_cast<const unsigned char*>(packages.blockStream.data());
    for (auto _ : state) {
        size_t written = 0;
        // The step is taken at the end of the body, because its length depends on the block just
        // read.
        for (size_t at = 0; at < packages.blockStream.size();) {
            const unsigned char* header = stream + at;
            // The block size includes the 8 header bytes: a block of 1,008 has 1,000 bytes of
            // payload, and the position moves on by 1,008.
            const unsigned int payloadLength = KRTZipData::BlockSize(header) - 8;
            // Goes into uncompress as the room available and comes back as the number of bytes
            // produced, which is what written then grows by.
            uLongf size = KRTZipData::OriginalSize(header);
            Check(written + size <= kCacheSize);
            // Equal lengths mark a block that was stored without deflating, which uncompress would
            // reject.
            if (payloadLength == size)
                std::memcpy(mapping.bytes + written, header + 8, size);
            else
                Check(uncompress(mapping.bytes + written, &size, header + 8, payloadLength) == Z_OK);
            written += size;
            at += payloadLength + 8;
        }
        // Confirms that the blocks add up to the whole record data, so the reference has done all
        // the work it is compared for.
        Check(written == packages.records.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packages.records.size()));
}

// ---- Trailer check ----------------------------------------------------------------------

struct CrcFile {
    quelm::test::TempDir folder;
    std::vector<unsigned char> bytes;
    std::wstring path;
    CrcFile() : bytes(kCrcFileBytes) {
        uint32_t x = 0x9E3779B9u;
        // Stops short of the last four bytes, which are kept for the trailer: with 314,572,800
        // bytes the last value is written at 314,572,792 and the trailer goes to 314,572,796.
        for (size_t i = 0; i + 4 <= bytes.size() - 4; i += 4) {
            x = x * 1664525u + 1013904223u;
            std::memcpy(&bytes[i], &x, 4);
        }
        const uLong crc = crc32(0, bytes.data(), static_cast<uInt>(bytes.size() - 4));
        const uint32_t trailer = static_cast<uint32_t>(crc);
        std::memcpy(&bytes[bytes.size() - 4], &trailer, 4);
        std::ofstream(folder.path() / "large.krt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        path = (folder.path() / "large.krt").wstring();
    }
};

const CrcFile& GetCrcFile() {
    static const CrcFile file;
    return file;
}

void BM_CheckCRC32Ours(benchmark::State& state) {
    const CrcFile& file = GetCrcFile();
    ImportServices services;
    for (auto _ : state) {
        // A nonzero result counts as a match. Closing the file afterwards is part of the timed
        // work.
        Check(services.manager->CheckCRC32(file.path) != 0);
        services.manager->CloseCurrentFile();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

void BM_CheckCRC32Reference(benchmark::State& state) {
    const CrcFile& file = GetCrcFile();
    for (auto _ : state) {
        const uLong crc = crc32(0, file.bytes.data(), static_cast<uInt>(file.bytes.size() - 4));
        // The checksum is not used otherwise, so without this the compiler could drop the call.
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

// ---- A scene of 1,000 containers --------------------------------------------------------

// Root 10, nine groups as its child chain, 110 leaves as each group's child chain; every
// container draws the one triangle in the one colour through a transformation of its own.
constexpr int kGroups = 9;
constexpr int kLeaves = 110;
// Comes to 1 + 9 + 990 = 1,000. The script below repeats the two counts as GROUPS and LEAVES, so a
// change has to be made in both places.
constexpr int kContainers = 1 + kGroups + kGroups * kLeaves;

// Prints two lines of hex, the package and then the index. Group g has id 1000 * g and its leaves
// follow it: group 1 has leaves 1001 to 1110 and is followed by group 2000. Leaf 110 and group 9
// end their chains with no next link. FactoryContainer and BM_LoadSceneReference build the same
// tree and have to be kept in step.
const char* const kSceneScript = R"(
import sys
sys.path.insert(0, sys.argv[1] + '/tools/krtpack')
from kpack.package import build_package
from kpack.index import build_index
GROUPS, LEAVES = 9, 110
records = [
    {"kind": "SCENE", "id": 1, "items": [["ROOT_CONTAINER", 10]]},
    {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2],
     "vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]]},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 0, 0], "alpha": 1.0},
]
containers = []
def container(cid, links):
    records.append({"kind": "TRANSFORMATION_FGL", "id": 100000 + cid,
                    "position": [cid % 7, cid % 5, 0], "rotation": [0, 0, cid % 360],
                    "scaling": [1, 1, 1], "center": [0, 0, 0]})
    containers.append({"id": cid, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105],
                                              ["TRANSFORMATION_FGL", 100000 + cid]] + links})
for g in range(GROUPS, 0, -1):
    gid = 1000 * g
    for leaf in range(LEAVES, 0, -1):
        container(gid + leaf, [["NEXT_CONTAINER", gid + leaf + 1]] if leaf < LEAVES else [])
    container(gid, [["CHILD_CONTAINER", gid + 1]] + ([["NEXT_CONTAINER", gid + 1000]] if g < GROUPS else []))
container(10, [["CHILD_CONTAINER", 1000]])
records.append({"kind": "SCENETREE_START", "containers": containers})
description = {"records": records}
sys.stdout.write(build_package(description).hex() + "\n" + build_index(description).hex())
)";

struct ScenePackage {
    quelm::test::TempDir folder;
    std::wstring package;
    std::wstring index;
    ScenePackage() {
        // The line put in front sets sys.argv, from which the script takes the source folder for
        // its import path.
        const std::string out = quelm::test::RunPython(
            std::string("import sys; sys.argv = ['', '" QUELM_SOURCE_DIR "']\n") + kSceneScript);
        // Hex digits contain no line break, so the first one separates the package from the index.
        // Output without one aborts.
        const size_t newline = out.find('\n');
        Check(newline != std::string::npos);
        package = Write("scene.krt", quelm::test::FromHex(out.substr(0, newline)));
        index = Write("scene.idx", quelm::test::FromHex(out.substr(newline + 1)));
    }
    std::wstring Write(const char* name, const std::string& bytes) {
        std::ofstream(folder.path() / name, std::ios::binary) << bytes;
        return (folder.path() / name).wstring();
    }
};

// Walks the tree with a stack of chain heads instead of recursion. Here it counts the root, then
// nine groups while stacking their nine leaf chains, then 9 * 110 leaves, 1,000 in all. A null
// start gives 0; a cycle would never end.
int CountContainers(const std::shared_ptr<KRT_Container>& first) {
    int count = 0;
    std::vector<std::shared_ptr<KRT_Container>> pending{first};
    while (!pending.empty()) {
        std::shared_ptr<KRT_Container> node = pending.back();
        pending.pop_back();
        for (; node; node = node->GetNext()) {
            ++count;
            if (node->GetChild())
                pending.push_back(node->GetChild());
        }
    }
    return count;
}

void BM_LoadSceneOurs(benchmark::State& state) {
    static const ScenePackage scene;
    ImportServices services;
    // Fills the cache once. The records stay in the store, which outlives the managers replaced
    // below.
    Check(services.manager->ImportKRTFile(scene.package, kStation, kScene) ==
          KrtObjectManager::IMPORT_DONE);
    for (auto _ : state) {
        // A new manager holds no object built before: every record is read from the cache,
        // after the index registered its ids as a player does when everything is cached.
        state.PauseTiming();
        // Destroys the old manager before the new one is made; assignment alone would construct
        // the second while the first still existed.
        services.manager.reset();
        services.manager = std::make_unique<KrtObjectManager>();
        uint32_t count = 0;
        // Any other result would mean that the cache does not hold all that the index lists, and
        // the run aborts.
        Check(services.manager->LoadIdxFile(scene.index, kStation, kScene, count) ==
              KrtObjectManager::STR_REQUEST_NONE);
        state.ResumeTiming();
        const std::shared_ptr<KRT_Scene> built = services.manager->LoadSceneByID(kStation, kScene);
        Check(built && built->GetContainer());
        state.PauseTiming();
        // Checks outside the timed part that the whole tree was built.
        Check(CountContainers(built->GetContainer()) == kContainers);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kContainers);
}

// Uses the formulas of the script's container(): id 2003 gets position (1, 3, 0) and a rotation of
// 203 about z. Geometry and colour are shared by all containers, while the transformation is
// created anew for each. The result is not linked yet.
std::shared_ptr<KRT_Container> FactoryContainer(KRT_IFactory& factory, int id,
                                                const std::shared_ptr<KRT_Geometry>& geometry,
                                                const std::shared_ptr<KRT_Color>& colour) {
    const std::shared_ptr<KRT_Container> container = factory.CreateContainer();
    container->SetID(static_cast<uint32_t>(id));
    const auto transformation = factory.CreateTransformation();
    transformation->SetPosition(KRT_Vector3D(static_cast<float>(id % 7), static_cast<float>(id % 5), 0));
    transformation->SetRotation(KRT_Vector3D(0, 0, static_cast<float>(id % 360)));
    transformation->SetScaling(KRT_Vector3D(1, 1, 1));
    transformation->SetCenter(KRT_Vector3D(0, 0, 0));
    Check(container->SetDrawableObject(geometry) && container->SetColor(colour) &&
          container->SetTransformation(transformation));
    return container;
}

void BM_LoadSceneReference(benchmark::State& state) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    for (auto _ : state) {
        const auto geometry = factory.CreateGeometry();
        geometry->SetVertexPointer(std::vector<float>{-1, -1, 0, 1, -1, 0, 0, 1, 0});
        geometry->SetIndexPointer(std::vector<uint16_t>{0, 1, 2});
        const auto colour = factory.CreateColor();
        colour->SetDiffuse(KRT_Vector3D(1, 0, 0));
        colour->SetAlpha(1.0f);
        const auto root = FactoryContainer(factory, 10, geometry, colour);
        std::shared_ptr<KRT_Container> nextGroup;
        // Chains are built from back to front, so that the follower already exists when a node is
        // linked to it. The first node made has no follower and ends the chain.
        for (int g = kGroups; g >= 1; --g) {
            std::shared_ptr<KRT_Container> nextLeaf;
            for (int leaf = kLeaves; leaf >= 1; --leaf) {
                const auto node = FactoryContainer(factory, 1000 * g + leaf, geometry, colour);
                if (nextLeaf)
                    Check(node->SetNext(nextLeaf));
                nextLeaf = node;
            }
            const auto group = FactoryContainer(factory, 1000 * g, geometry, colour);
            // After the inner loop nextLeaf is leaf 1, the head of the chain, so the group reaches
            // all its leaves through it.
            Check(group->SetChild(nextLeaf));
            if (nextGroup)
                Check(group->SetNext(nextGroup));
            nextGroup = group;
        }
        Check(root->SetChild(nextGroup));
        const auto scene = factory.CreateScene();
        Check(scene->SetContainer(root));
        // Keeps the finished scene observable to the compiler. The local handles are released at
        // the end of the body, within the timed part.
        benchmark::DoNotOptimize(scene.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kContainers);
}

} // namespace

// Both halves of a pair share the name before the slash and the same unit, so their results can be
// set against each other.
BENCHMARK(BM_ImportPlainOurs)->Name("ImportPlain50MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlainReference)->Name("ImportPlain50MB/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCompressedOurs)->Name("ImportCompressed50MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCompressedReference)
    ->Name("ImportCompressed50MB/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCRC32Ours)->Name("CheckCRC32_300MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCRC32Reference)->Name("CheckCRC32_300MB/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSceneOurs)->Name("LoadScene1000Containers/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSceneReference)
    ->Name("LoadScene1000Containers/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
