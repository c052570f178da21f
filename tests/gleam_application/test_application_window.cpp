// The event filter chain with real SDL events: SDL_PushEvent runs the installed filter, and
// SDL_PumpEvents / SDL_PeepEvents show what reached the queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL2/SDL.h>

#include "gleam_application_window.hpp"

namespace Gleam {
namespace {

// Checks how the application window puts its SDL event filter in front of the host program's, and
// when it reports a move. The fixture supplies a dummy-driver window, a listener and a host
// filter; both record the codes of the user events they receive, so a test pushes a code and
// compares these records with what comes out of the queue. A host filter has to be set before
// makeWindow runs, because the window chains to the filter it finds when it installs its own.
constexpr int32_t ConsumedCode = 1;
constexpr int32_t PassedCode = 2;

// Returning true consumes an event, so code 1 is dropped and code 2 goes on. Other event types are
// passed on unrecorded, which keeps the window events that SDL makes by itself out of the counts.
struct CodeListener : ApplicationWindow::Listener {
    std::vector<int32_t> seen;
    bool usesWindowMessageFilter() override { return true; }
    bool sdlEventFilter(SDL_Event *event) override {
        if (event->type != SDL_USEREVENT) return false;
        seen.push_back(event->user.code);
        return event->user.code == ConsumedCode;
    }
};

// Follows SDL's filter convention: 1 keeps an event, 0 drops it. SDL takes a plain function
// pointer, so the function is static and finds its object through userData, which must point to a
// live HostFilter.
struct HostFilter {
    std::vector<int32_t> seen;
    int result = 1;
    static int filter(void *userData, SDL_Event *event) {
        HostFilter *host = static_cast<HostFilter *>(userData);
        if (event->type != SDL_USEREVENT) return 1;
        host->seen.push_back(event->user.code);
        return host->result;
    }
};

struct ApplicationWindowTest : ::testing::Test {
    SDL_Window *sdlWindow = nullptr;
    CodeListener listener;
    HostFilter host;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        sdlWindow = SDL_CreateWindow("test", 0, 0, 64, 48, 0);
        ASSERT_NE(sdlWindow, nullptr) << SDL_GetError();
    }

    void TearDown() override {
        // The filter goes first: destroying the window can queue events, and a filter left
        // installed would keep pointing into this fixture after it is gone.
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_DestroyWindow(sdlWindow);
        SDL_Quit();
    }

    std::unique_ptr<ApplicationWindow> makeWindow() {
        auto window = std::make_unique<ApplicationWindow>();
        RenderWindow handle;
        handle.window = sdlWindow;
        window->setup(handle, &listener, 0);
        window->sdlCheckFilterInstallation();
        return window;
    }

    // Pushes a user event with the code; returns the codes that reached the queue since the last call.
    static std::vector<int32_t> pushAndPump(int32_t code) {
        SDL_Event event = {};
        event.type = SDL_USEREVENT;
        event.user.code = code;
        SDL_PushEvent(&event);
        SDL_PumpEvents();
        std::vector<int32_t> queued;
        SDL_Event out;
        // The type range leaves SDL's own window events in the queue. Each call removes one user
        // event, and the loop ends once none is left.
        while (SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT) == 1) {
            queued.push_back(out.user.code);
        }
        return queued;
    }
};

TEST_F(ApplicationWindowTest, FilterChainDecidesWhatIsQueued) {
    struct Case {
        const char *name;
        bool hostInstalled;
        int hostResult;
        int32_t code;
        bool hostSees;
        bool queued;
    };
    const Case cases[] = {
        {"consumed: dropped before the host", true, 1, ConsumedCode, false, false},
        {"passed on, host keeps it", true, 1, PassedCode, true, true},
        {"passed on, host drops it", true, 0, PassedCode, true, false},
        {"passed on, no host filter", false, 1, PassedCode, false, true},
        {"consumed, no host filter", false, 1, ConsumedCode, false, false},
    };
    for (const Case &c : cases) {
        host.seen.clear();
        host.result = c.hostResult;
        listener.seen.clear();
        // The previous round's window was destroyed at the end of the loop body, so its filter is
        // out of the chain before the next host filter is set.
        SDL_SetEventFilter(c.hostInstalled ? &HostFilter::filter : nullptr, c.hostInstalled ? &host : nullptr);
        auto window = makeWindow();
        const std::vector<int32_t> queued = pushAndPump(c.code);
        EXPECT_EQ(listener.seen, std::vector<int32_t>{c.code}) << c.name;
        EXPECT_EQ(host.seen.size(), c.hostSees ? 1u : 0u) << c.name;
        EXPECT_EQ(queued.size(), c.queued ? 1u : 0u) << c.name;
    }
}

TEST_F(ApplicationWindowTest, DestroyedWindowRestoresTheHostFilter) {
    SDL_SetEventFilter(&HostFilter::filter, &host);
    // The window is destroyed at once, which has to put back both the function and its user data.
    makeWindow().reset();
    SDL_EventFilter filter = nullptr;
    void *userData = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &userData));
    EXPECT_EQ(filter, &HostFilter::filter);
    EXPECT_EQ(userData, &host);
    // The listener is not called any more; the host sees the event.
    EXPECT_EQ(pushAndPump(ConsumedCode), std::vector<int32_t>{ConsumedCode});
    EXPECT_TRUE(listener.seen.empty());
    EXPECT_EQ(host.seen, std::vector<int32_t>{ConsumedCode});
}

TEST_F(ApplicationWindowTest, DestroyedWindowWithoutHostFilterLeavesNone) {
    makeWindow().reset();
    SDL_EventFilter filter = nullptr;
    void *userData = nullptr;
    EXPECT_FALSE(SDL_GetEventFilter(&filter, &userData));
    EXPECT_EQ(pushAndPump(ConsumedCode), std::vector<int32_t>{ConsumedCode});
    EXPECT_TRUE(listener.seen.empty());
}

TEST_F(ApplicationWindowTest, FilterIsInstalledOnceAndOnlyWithAnSdlWindow) {
    struct NoFilterListener : CodeListener {
        bool usesWindowMessageFilter() override { return false; }
    } hostWindowListener;
    // The handle holds a real SDL window, so the listener's answer alone keeps the filter out.
    ApplicationWindow hostWindow;
    RenderWindow handle;
    handle.window = sdlWindow;
    hostWindow.setup(handle, &hostWindowListener, 0);
    hostWindow.sdlCheckFilterInstallation();
    EXPECT_FALSE(hostWindow.filterHook.installed()) << "no developer filter without the listener asking for it";

    SDL_SetEventFilter(&HostFilter::filter, &host);
    auto window = makeWindow();
    window->sdlCheckFilterInstallation();
    EXPECT_EQ(window->filterHook.previous(), &HostFilter::filter) << "a second check must not chain the filter to itself";
    pushAndPump(PassedCode);
    EXPECT_EQ(listener.seen.size(), 1u);
}

TEST_F(ApplicationWindowTest, WindowMovedOnlyWhenTheOriginChanges) {
    auto window = makeWindow();
    // The first call reports a move even though the window was created at 0, 0; the next finds the
    // same origin.
    EXPECT_TRUE(window->detectWindowMoved());
    EXPECT_FALSE(window->detectWindowMoved());
    SDL_SetWindowSize(sdlWindow, 80, 60);
    // Reads the attributes again after the resize from 64x48 to 80x60: a new size alone is not a
    // move.
    window->linuxWindow->updateWindowAttributesInternal(true);
    EXPECT_FALSE(window->detectWindowMoved());
}

} // namespace
} // namespace Gleam
