// Registration and lookup of singletons from several threads at once. Meant to run clean
// under ThreadSanitizer as well as AddressSanitizer; asserts only what every interleaving
// must give.
#include "KRTSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace KRTSingletonThreads_test {

namespace {

constexpr int kReaders = 4;
constexpr int kRounds = 2000;

struct Service : KRT_Singleton<Service> {
    explicit Service(int value) : m_iValue(value) {}
    virtual ~Service() = default;
    virtual int Value() const { return m_iValue; }
    int m_iValue;
};

// What a reader saw over its whole run.
struct Sightings {
    int present = 0;
    int absent = 0;
    int foreign = 0; // neither null nor the one place the owner builds in
};

TEST(KRTSingletonThreads, LookupsWhileTheOwnerRegistersAndUnregisters) {
    // The only place a Service is ever built, so a reader can recognise it by address.
    alignas(Service) unsigned char storage[sizeof(Service)];
    const Service* const home = reinterpret_cast<const Service*>(storage);
    std::atomic<bool> done{false};
    std::vector<Sightings> seen(kReaders);
    std::latch started(kReaders + 1);
    {
        std::vector<std::jthread> readers;
        for (Sightings& mine : seen) {
            readers.emplace_back([&, &mine = mine] {
                started.arrive_and_wait();
                // The object may go at any moment: a reader only compares the address. It
                // looks at least once, however late it is scheduled.
                do {
                    const Service* const found = Service::getSingletonPtr();
                    if (!found)
                        ++mine.absent;
                    else if (found == home)
                        ++mine.present;
                    else
                        ++mine.foreign;
                } while (!done.load(std::memory_order_acquire));
            });
        }
        started.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            Service* const service = new (storage) Service(round);
            EXPECT_EQ(service, home);
            EXPECT_EQ(&Service::getSingleton(), service);
            service->~Service();
            EXPECT_EQ(Service::getSingletonPtr(), nullptr);
        }
        done.store(true, std::memory_order_release);
    }
    for (const Sightings& mine : seen) {
        EXPECT_EQ(mine.foreign, 0);
        EXPECT_GT(mine.present + mine.absent, 0);
    }
}

TEST(KRTSingletonThreads, WorkersStartedAfterCreationAllReachTheSameInstance) {
    Service service(42);
    std::vector<const Service*> found(kReaders, nullptr);
    std::vector<int> values(kReaders, 0);
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < kReaders; ++i) {
            workers.emplace_back([&, i] {
                for (int pass = 0; pass < kRounds; ++pass) {
                    found[i] = &Service::getSingleton();
                    values[i] = found[i]->Value();
                }
            });
        }
    }
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ(found[i], &service);
        EXPECT_EQ(values[i], 42);
    }
}

// A worker may own a service too: created there and handed over once complete, it is seen
// whole by the others; destroyed there, it is seen gone.
TEST(KRTSingletonThreads, ServiceCreatedAndDestroyedOnAWorker) {
    std::latch created(1), used(kReaders), destroyed(1);
    std::vector<int> values(kReaders, 0);
    std::vector<int> goneAfter(kReaders, 0); // ints: each reader writes its own element
    {
        std::jthread owner([&] {
            std::optional<Service> service(std::in_place, 7);
            created.count_down();
            used.wait();
            service.reset();
            destroyed.count_down();
        });
        std::vector<std::jthread> readers;
        for (int i = 0; i < kReaders; ++i) {
            readers.emplace_back([&, i] {
                created.wait();
                values[i] = Service::getSingleton().Value();
                used.count_down();
                destroyed.wait();
                goneAfter[i] = Service::getSingletonPtr() == nullptr;
            });
        }
    }
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ(values[i], 7);
        EXPECT_TRUE(goneAfter[i]);
    }
}

} // namespace

} // namespace KRTSingletonThreads_test
