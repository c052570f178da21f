// Timers, the profiling ring, thread names and mapped files.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gleam_mapped_file.hpp"
#include "gleam_thread.hpp"
#include "gleam_timer.hpp"

using namespace Gleam;

// Checks the time helpers against small hand-worked values, then runs the riskier parts against
// the real system: a writer thread racing a reader, a thread name read back through pthreads, and
// files mapped from a temporary directory. Timer tests feed values through accumulated and log()
// into a ring, then read them back with samples() and average(). Where real time passes, only
// bounds are asserted, since a sleep may run long. The mapped-file tests share a fixture that
// creates and removes their directory, and they count open descriptors to see that none is left
// behind.
TEST(Timer, DeltaTruncatesTowardZero) {
    const Timer::TimePoint start = Timer::current();
    EXPECT_EQ(Timer::deltaMicroseconds(start, start + std::chrono::nanoseconds(1999)), 1);
    // Rounding down would give -2 here; dropping the 999 ns remainder gives -1, so swapping start
    // and end only flips the sign.
    EXPECT_EQ(Timer::deltaMicroseconds(start, start - std::chrono::nanoseconds(1999)), -1);
    EXPECT_EQ(Timer::deltaMicroseconds(start, start + std::chrono::milliseconds(3)), 3000);
}

TEST(ProfilingTimer, RingWrapsAround) {
    ProfilingTimer timer(3);
    EXPECT_EQ(timer.size(), 3u);
    EXPECT_EQ(timer.average(), 0.0);
    // Four logs into three slots: 4.0 lands on slot 0 over 1.0, leaving {4, 2, 3} with slot 1
    // next. The average is then (4 + 2 + 3) / 3 = 3.
    for (double value : {1.0, 2.0, 3.0, 4.0}) {
        timer.accumulated = value;
        timer.log();
    }
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.samples().values[0], 4.0);
    EXPECT_EQ(timer.samples().values[2], 3.0);
    EXPECT_EQ(timer.samples().index, 1u);
    EXPECT_DOUBLE_EQ(timer.average(), 3.0);

    timer.clear();
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_EQ(timer.samples().values[0], 0.0);
    // A timer built without a size has no samples to average and gives NaN, unlike a sized ring,
    // whose empty slots count as 0.
    EXPECT_TRUE(std::isnan(ProfilingTimer().average()));
}

TEST(ProfilingTimer, SectionsAccumulateUntilLogged) {
    ProfilingTimer timer(4);
    // Never started: it starts and stores the little time the call itself took.
    const auto before = std::chrono::steady_clock::now();
    timer.logAndRestart();
    const std::chrono::duration<double, std::milli> call = std::chrono::steady_clock::now() - before;
    EXPECT_GE(timer.samples().values[0], 0.0);
    // The outer clock readings enclose the call, so the sample cannot exceed their difference.
    // Both are in milliseconds.
    EXPECT_LE(timer.samples().values[0], call.count());
    EXPECT_NE(timer.startTime, Timer::TimePoint());
    EXPECT_EQ(timer.index(), 1u);

    // No log() falls between the two sections, so their times must add up: two sleeps of at least
    // 2 ms each make at least 4 ms.
    for (int i = 0; i < 2; i++) {
        timer.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        timer.end();
    }
    EXPECT_GE(timer.accumulated, 4.0);
    timer.log();
    EXPECT_GE(timer.samples().values[1], 4.0);
    timer.reset();
    EXPECT_EQ(timer.accumulated, 0.0);

    // An empty ring has nowhere to log; it must not divide by its size.
    ProfilingTimer empty;
    empty.log();
    empty.logAndRestart();
    EXPECT_EQ(empty.index(), 0u);
}

// The render and present threads log into their timers while the developer window plots them on
// the thread that interprets display lists: what the plot reads is a whole ring of whole samples.
TEST(ProfilingTimer, PlotsReadWhileAnotherThreadLogs) {
    ProfilingTimer timer(120);
    std::atomic<bool> done = false;
    std::thread frames([&] {
        for (int i = 1; i <= 20000; i++) {
            // Samples are whole numbers from 0 to 6, so a half-written double would most likely
            // fail the range or floor check below.
            timer.accumulated = double(i % 7);
            timer.log();
        }
        done = true;
    });
    uint64_t reads = 0;
    // The second condition forces one pass even when the writer finishes before this thread first
    // looks.
    while (!done.load() || reads == 0) {
        const ProfilingTimer::Samples ring = timer.samples();
        ASSERT_EQ(ring.values.size(), 120u);
        ASSERT_LT(ring.index, 120u);
        for (double value : ring.values) {
            ASSERT_TRUE(value >= 0.0 && value < 7.0 && value == std::floor(value)) << value;
        }
        const double average = timer.average();
        ASSERT_TRUE(average >= 0.0 && average < 7.0) << average;
        reads++;
    }
    frames.join();
    // 20000 = 166 * 120 + 80, so the next slot is 80 if no log was lost.
    EXPECT_EQ(timer.index(), 20000u % 120u);
}

TEST(Thread, NamesAreCutToThePlatformLimit) {
    std::string seen;
    std::thread worker([&] {
        // Linux keeps 16 bytes of a thread name including the terminator, so 15 characters
        // survive, the last being the space after "Workload". The name is set on a worker so that
        // the test runner's own thread keeps its name.
        Thread::setCurrentThreadName("Gleam Workload Worker 12");
        char name[64] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    });
    worker.join();
    EXPECT_EQ(seen, "Gleam Workload ");

    const auto before = std::chrono::steady_clock::now();
    Thread::sleepMilliseconds(0);
    Thread::sleepMilliseconds(2);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2));
}

// Gives each test an empty place for its files. The process id in the directory name keeps test
// programs running at the same time apart, and TearDown removes the directory with whatever was
// written to it.
class MappedFileTest : public testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("gleam_mapped_file_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write(const std::string &name, const std::string &contents) {
        // The stream is a temporary, destroyed at the end of this statement, so the contents are
        // flushed and the file closed before a caller maps it.
        std::ofstream(dir / name, std::ios::binary) << contents;
        return dir / name;
    }

    static size_t openDescriptors() {
        // Listing the directory opens a descriptor of its own, which is counted too. That adds the
        // same one to each result, so only differences between two calls mean anything.
        return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    }
};

TEST_F(MappedFileTest, MapsTheWholeFile) {
    MappedFile file(write("a.bin", "texture pack"));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 12);
    EXPECT_EQ(std::string(static_cast<const char *>(file.data()), 12), "texture pack");
}

TEST_F(MappedFileTest, FailuresPrintTheirCause) {
    MappedFile file;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.open(dir / "missing.bin"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to map \"" + (dir / "missing.bin").string() + "\": No such file or directory.\n");
    EXPECT_FALSE(file.isOpen());

    testing::internal::CaptureStderr();
    // An empty file opens, but mmap refuses a length of 0, so this failure comes one step later
    // than the missing file's and must still give the descriptor back.
    EXPECT_FALSE(file.open(write("empty.bin", "")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mmap failed with error Invalid argument.\n");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.fileDescriptor, -1);
}

TEST_F(MappedFileTest, OpeningAgainReleasesThePreviousFile) {
    const auto first = write("first.bin", "one"), second = write("second.bin", "second");
    const size_t before = openDescriptors();
    {
        MappedFile file(first);
        ASSERT_TRUE(file.open(second));
        // One descriptor more than before means only the second file is held; keeping the first as
        // well would make it two.
        EXPECT_EQ(openDescriptors(), before + 1);
        EXPECT_EQ(file.size(), 6);
    }
    EXPECT_EQ(openDescriptors(), before);
}
