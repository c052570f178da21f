// A render device double for the texture cache's CPU tests: the fake device of the frame
// pipeline's tests, with textures, pools and semaphores, that counts what the cache creates,
// records debug names and copies, and lets a test stop a submission until it opens a gate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_render_device.hpp"
#include "gleam_file_system.hpp"

namespace Gleam::test {

// A gate a thread waits at until the test opens it.
class Gate {
public:
    // The flag changes under the lock and the notify comes after the lock is released, so a woken
    // thread need not block on a mutex still held here.
    void open() {
        {
            std::lock_guard lock(mutex);
            isOpen = true;
        }
        changed.notify_all();
    }
    // Holds only later passes: a thread that has already left pass() isn't called back. The
    // reached flag stays as it was, so closing again does not rearm waitUntilReached().
    void close() {
        std::lock_guard lock(mutex);
        isOpen = false;
    }
    // Marks the gate reached and waits until it is open.
    void pass() {
        std::unique_lock lock(mutex);
        // Set even when the gate is open, and before the wait, so a test blocked in
        // waitUntilReached() learns that a thread has arrived while that thread is still held.
        reached = true;
        changed.notify_all();
        // The wait releases the mutex, which lets open() and waitUntilReached() take it meanwhile.
        // Testing the flag again after each wake covers spurious wakes and the notify meant for
        // the reached flag.
        changed.wait(lock, [&] { return isOpen; });
    }
    // Returns at once if any thread has passed before, since nothing sets the flag back to false.
    void waitUntilReached() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    // Open from the start, so a test that never calls close() is never held.
    bool isOpen = true;
    bool reached = false;
};

// Set once any texture of a double was named in this process.
inline std::atomic<bool> cacheTexturesNamed = false;

struct CacheDoubleTexture : RenderTexture {
    RenderTextureDesc desc;
    std::string name;
    // Filled in by the device that creates the texture; it captures that device, which must
    // therefore outlive any naming of the texture.
    std::function<void(const std::string &)> onName;

    // Callers get a null view, so code under test may hold it but not use it.
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &) override { return nullptr; }
    void setName(const std::string &newName) override {
        name = newName;
        cacheTexturesNamed = true;
        // An empty std::function would throw when called, so a texture made without a device
        // callback is only flagged and keeps its name.
        if (onName) onName(newName);
    }
};

struct CacheDoubleSemaphore : RenderCommandSemaphore {};

struct CacheDoubleDevice;

// Hands both kinds of creation to the device, so a texture from a pool is counted, described and
// named like one created directly.
struct CacheDoublePool : RenderPool {
    CacheDoubleDevice *device = nullptr;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
};

// Records copies into textures and dispatches; the rest as the fake list.
struct CacheDoubleCommandList : FakeCommandList {
    // Both counters belong to the device and are set by the queue's createCommandList(); a list
    // made any other way would dereference null on its first copy or dispatch.
    std::atomic<int> *textureCopies = nullptr;
    std::atomic<int> *dispatches = nullptr;
    std::vector<uint32_t> dispatchGroups;

    void begin() override {
        FakeCommandList::begin();
        // A list that is recorded again reports only the dispatches since its latest begin().
        dispatchGroups.clear();
    }
    void copyTextureRegion(const RenderTextureCopyLocation &, const RenderTextureCopyLocation &, uint32_t, uint32_t, uint32_t,
                           const RenderBox *) override {
        // Counted while recording, so a copy shows up here before its list is submitted, or even
        // if it never is.
        ++*textureCopies;
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        ++*dispatches;
        // Three entries per dispatch, flattened: dispatches of (4, 2, 1) and (1, 1, 1) leave {4,
        // 2, 1, 1, 1, 1}.
        dispatchGroups.insert(dispatchGroups.end(), {x, y, z});
    }
};

struct CacheDoubleQueue : FakeQueue {
    CacheDoubleDevice *device = nullptr;
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType) override;
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount, RenderCommandSemaphore **waitSemaphores,
                             uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override;
};

struct CacheDoubleDevice : FakeDevice {
    std::atomic<int> texturesCreated = 0;
    std::atomic<int> textureCopies = 0;
    std::atomic<int> dispatches = 0;
    std::atomic<int> executions = 0;
    // Guards both names and textureDescs, as textures may be created and named on different
    // threads.
    std::mutex namesMutex;
    std::vector<std::string> names;
    std::vector<RenderTextureDesc> textureDescs;
    // Every submission passes this gate first.
    Gate submissionGate;
    // The last dispatch's group counts, from the last list that dispatched.
    std::mutex dispatchMutex;
    std::vector<uint32_t> lastDispatchGroups;

    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override {
        auto texture = std::make_unique<CacheDoubleTexture>();
        texture->desc = desc;
        texture->onName = [this](const std::string &name) {
            std::lock_guard lock(namesMutex);
            names.push_back(name);
        };
        {
            std::lock_guard lock(namesMutex);
            textureDescs.push_back(desc);
        }
        // Raised after the description is stored, so a test that sees a count of n finds at least
        // n descriptions.
        texturesCreated++;
        return texture;
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &) override {
        auto pool = std::make_unique<CacheDoublePool>();
        pool->device = this;
        return pool;
    }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return std::make_unique<CacheDoubleSemaphore>(); }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        auto queue = std::make_unique<CacheDoubleQueue>();
        queue->device = this;
        return queue;
    }
    // Returns a copy made under the lock, which the caller can walk while other threads go on
    // naming textures.
    std::vector<std::string> namesSeen() {
        std::lock_guard lock(namesMutex);
        return names;
    }
};

// Defined down here because the device is still an incomplete type where the pool is declared.
inline std::unique_ptr<RenderBuffer> CacheDoublePool::createBuffer(const RenderBufferDesc &desc) { return device->createBuffer(desc); }
inline std::unique_ptr<RenderTexture> CacheDoublePool::createTexture(const RenderTextureDesc &desc) { return device->createTexture(desc); }

inline std::unique_ptr<RenderCommandList> CacheDoubleQueue::createCommandList(RenderCommandListType) {
    auto list = std::make_unique<CacheDoubleCommandList>();
    list->textureCopies = &device->textureCopies;
    list->dispatches = &device->dispatches;
    return list;
}

inline void CacheDoubleQueue::executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount, RenderCommandSemaphore **waitSemaphores,
                                                  uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                                                  RenderCommandFence *signalFence) {
    // Held before anything is counted or passed on: while the gate is closed, executions stays put
    // and the base queue has not yet seen the signal fence.
    device->submissionGate.pass();
    device->executions++;
    for (uint32_t i = 0; i < commandListCount; i++) {
        // Valid only for lists created by this double's queue.
        const auto *list = static_cast<const CacheDoubleCommandList *>(commandLists[i]);
        // Lists without a dispatch are skipped, so submitting one that dispatched (8, 8, 1)
        // followed by one that only copies still leaves {8, 8, 1}.
        if (!list->dispatchGroups.empty()) {
            std::lock_guard lock(device->dispatchMutex);
            device->lastDispatchGroups = list->dispatchGroups;
        }
    }
    FakeQueue::executeCommandLists(commandLists, commandListCount, waitSemaphores, waitSemaphoreCount, signalSemaphores, signalSemaphoreCount,
                                   signalFence);
}

// A file tree around another that records the paths read and can hold reads of one path at a gate.
class RecordingFileSystem : public FileSystem {
public:
    RecordingFileSystem(std::unique_ptr<FileSystem> inner, std::shared_ptr<std::vector<std::string>> reads, std::shared_ptr<std::mutex> readsMutex,
                        std::shared_ptr<Gate> gate, std::string gatedPath)
        : inner(std::move(inner)), reads(std::move(reads)), readsMutex(std::move(readsMutex)), gate(std::move(gate)), gatedPath(std::move(gatedPath)) {}

    Iterator begin() const override { return inner->begin(); }
    Iterator end() const override { return inner->end(); }
    bool load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const override {
        // Recorded before the load is tried, so a load that fails is listed too.
        record(path);
        return inner->load(path, fileData, fileDataMaxByteCount);
    }
    // The files read: not the ones looked for and missing.
    bool read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const override {
        if (inner->exists(path)) record(path);
        return inner->read(path, maxByteCount, bytes, failure);
    }
    size_t getSize(const std::string &path) const override { return inner->getSize(path); }
    bool exists(const std::string &path) const override { return inner->exists(path); }
    std::string makeCanonical(const std::string &path) const override { return inner->makeCanonical(path); }

private:
    // Const like the reads that call it; it can still append because the list and its mutex are
    // reached through shared pointers, which a test can hold as well.
    void record(const std::string &path) const {
        // Waits before taking the mutex, so reads of other paths are still recorded while this one
        // is held. The held path joins the list only once the gate opens. A null gate holds
        // nothing.
        if (gate != nullptr && path == gatedPath) gate->pass();
        std::lock_guard lock(*readsMutex);
        reads->push_back(path);
    }

    std::unique_ptr<FileSystem> inner;
    std::shared_ptr<std::vector<std::string>> reads;
    std::shared_ptr<std::mutex> readsMutex;
    std::shared_ptr<Gate> gate;
    std::string gatedPath;
};

} // namespace Gleam::test
