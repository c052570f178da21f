// The display-list debugger's state: what it selects, highlights and shows of one recorded frame,
// the view settings and free camera it hands to every workload, and whether display-list
// interpretation is paused. It lives in the recorder's State for the renderer's whole life.
//
// The operations that draw the debugger are defined by the developer tools (gleam_debugger);
// only code that links them calls them. Everything runs on the thread that interprets display
// lists, inside the inspector's ImGui frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gleam_debugger_records.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct ApplicationWindow;
struct DrawCallKey;
struct FramebufferManager;
struct RenderWorker;
struct TextureCache;
struct VI;
struct Workload;

struct DebuggerInspector {
    // One draw call of a workload: the pair, the projection within it, the call within that.
    struct CallIndices {
        uint32_t framebufferPairIndex = 0;
        uint32_t projectionIndex = 0;
        uint32_t callIndex = 0;

        auto operator<=>(const CallIndices &) const = default;
    };

    static constexpr uint32_t NoIndex = 0xFFFFFFFF;

    // Workload-wide load operation and texture tile to reveal; NoIndex = none.
    uint32_t highlightedLoadIndex = NoIndex;
    uint32_t highlightedTileIndex = NoIndex;
    // The call the tree opens and scrolls to while revealSelection is set.
    CallIndices selectedCall;
    // The call under the mouse in the picking popup this frame; empty while no row is hovered
    // (call (0, 0, 0) is a real call and keeps its colour mode).
    std::optional<CallIndices> popupHoveredCall;
    // For the next panel draw only: open the tree along selectedCall and close its siblings.
    bool revealSelection = false;
    // Candidates of the last pick, nearest first.
    std::vector<CallIndices> popupCalls;
    bool paused = false;
    DebuggerRenderer renderer;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    // Work a button asked for that blocks (dialogs) or writes files, run by runPendingActions.
    std::vector<std::function<void()>> pendingActions;
    // The ImGui id of a "Replace error" popup to open when its row is drawn next; 0 = none.
    uint32_t pendingReplaceErrorPopup = 0;

    // Draws the debugger into the current ImGui window for the workload the State recorded last.
    // Sets createDrawCallMod (false on entry) and fills drawCallKey when "Create draw call mod"
    // was pressed. The worker and the window are not used.
    void inspect(RenderWorker *worker, const VI &vi, Workload &workload, FramebufferManager &framebufferManager, TextureCache &textureCache,
                 DrawCallKey &drawCallKey, bool &createDrawCallMod, ApplicationWindow *window);
    // Dialogs and file writes asked for by the last inspect; run after the ImGui frame is built,
    // outside the ImGui lock (they block until the user answers).
    void runPendingActions();
    // Sets the call's highlight colour; a call that is not in the workload is left alone.
    void highlightDrawCall(Workload &workload, const CallIndices &call) const;
    // Starts the free camera from the view and projection of that projection's transform slot.
    void enableFreeCamera(const Workload &workload, uint32_t framebufferPairIndex, uint32_t projectionIndex);
    // Collects the calls covering a point of the console's screen (320x240 units), nearest first,
    // and opens the popup listing them; a point no call covers changes nothing.
    void rightClick(const Workload &workload, float2 point);
    // Draws the picking popup while it is open; returns revealSelection.
    bool checkPopup(Workload &workload);
};

} // namespace Gleam
