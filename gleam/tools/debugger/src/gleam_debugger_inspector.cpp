// The display-list debugger's panels. Everything here runs inside the inspector's ImGui frame,
// with the ImGui lock held by the caller; what blocks or writes files is queued for
// runPendingActions.
#include "gleam_debugger_inspector.hpp"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "gleam_color_converter.hpp"
#include "gleam_debugger_views.hpp"
#include "gleam_file_dialog.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_math.hpp"
#include "gleam_presets.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

namespace {

using CallIndices = DebuggerInspector::CallIndices;

// Lets a test press a widget by its label. The match is on the whole label, including any "##"
// suffix, and the stored label is cleared on a match, so one request fires once, at the first
// matching widget drawn. An empty pressLabel means no request is waiting.
bool consumeTestPress(const char *label) {
    DebuggerTestHooks &hooks = debuggerTestHooks();
    if (!hooks.pressLabel.empty() && hooks.pressLabel == label) {
        hooks.pressLabel.clear();
        return true;
    }
    return false;
}

// ImGui::Button comes first in the expression so the widget is submitted on each call. The test
// request is looked at only when there was no real click, which leaves it pending in that case.
bool button(const char *label) { return ImGui::Button(label) || consumeTestPress(label); }

// Returns true when the value changed in this call. ImGui flips the value itself on a click, so
// the test path has to do its own flip to give the caller the same result.
bool checkbox(const char *label, bool *value) {
    bool changed = ImGui::Checkbox(label, value);
    if (consumeTestPress(label)) {
        *value = !*value;
        changed = true;
    }
    return changed;
}

// The row is drawn unselected, since the callers react to the click and keep no selected state in
// the list.
bool selectable(const char *label) { return ImGui::Selectable(label, false) || consumeTestPress(label); }

// With openHeaders set, the header is forced open on each frame. This call also replaces a
// SetNextItemOpen the caller made just before, so the reveal logic in inspect cannot close headers
// during such a test.
bool collapsingHeader(const char *label) {
    if (debuggerTestHooks().openHeaders) {
        ImGui::SetNextItemOpen(true);
    }
    return ImGui::CollapsingHeader(label);
}

// Each line carries its own indent depth, which is undone before the next line, so the list needs
// no balanced open and close entries. An indent of 2 calls Indent twice and Unindent twice.
void drawLines(const std::vector<DebuggerLine> &lines) {
    for (const DebuggerLine &line : lines) {
        for (int i = 0; i < line.indent; i++) ImGui::Indent();
        // The text goes through "%s" because it may hold percent signs, which ImGui would
        // otherwise read as format directives.
        ImGui::Text("%s", line.text.c_str());
        if (!line.sameLine.empty()) {
            ImGui::SameLine();
            ImGui::Text("%s", line.sameLine.c_str());
        }
        for (int i = 0; i < line.indent; i++) ImGui::Unindent();
    }
}

void labelled(const char *label, const std::string &name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

// A float from guest data shown through an unsigned format.
unsigned toUnsigned(float value) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // up as 0 along with zero and negative values.
    if (!(value > 0.0f)) return 0;
    // Converting a float that does not fit the target type is undefined in C++, so large values
    // and infinity are pinned to the maximum first. The constant itself rounds to 4294967296.0f as
    // a float, which is why the test is >= and not >.
    if (value >= 4294967295.0f) return std::numeric_limits<unsigned>::max();
    return unsigned(value);
}

void matrixRows(const float4x4 &m) {
    for (int r = 0; r < 4; r++) {
        ImGui::Text("%f %f %f %f", m[r][0], m[r][1], m[r][2], m[r][3]);
    }
}

int32_t roundAway(float value) { return int32_t(std::lround(value)); }

// Writes bytes to a file the user chose; an unwritable file prints one line naming it.
void writeDumpFile(const std::string &path, const std::string &bytes) {
    // The writer reports failure as a non-empty message and success as an empty string. A failure
    // goes to stderr only, because this runs from a queued action where no ImGui frame can be
    // assumed.
    const std::string error = hostos::write_whole_file(path, bytes);
    if (!error.empty()) {
        std::fprintf(stderr, "Unable to write the dump file %s: %s.\n", path.c_str(), error.c_str());
    }
}

// The row that binds a replacement file of the loaded pack to a texture hash.
struct ReplacementRow {
    // Both references must outlive the queued action that press creates. The row object itself
    // need not, as it is a local of inspect.
    DebuggerInspector &debugger;
    TextureCache &cache;

    // Draws one row: the hash, the two buttons and the bodies of the three popups. The popup
    // bodies must be submitted on each frame at the same ID level where OpenPopup was called,
    // otherwise ImGui finds no match for the opened name and shows nothing.
    void operator()(uint64_t hash) const {
        // Room for 16 hex digits and the terminator. The hash is zero-padded, so 0xAB is shown and
        // copied as 00000000000000AB; the clipboard text has no 0x prefix.
        char digits[17];
        std::snprintf(digits, sizeof(digits), "%016" PRIx64, hash);
        ImGui::Text("Hash 0x%s", digits);
        ImGui::SameLine();
        // The ID is hashed from the name and the current ID stack, so it differs between tiles and
        // commands. That lets a result arriving later find its way back to the row that asked for
        // it.
        const ImGuiID errorId = ImGui::GetID("Replace error");
        // The file choice is checked in runPendingActions, where this row's ID scope does not
        // exist, so the popup cannot be opened there. The action stores the row's ID instead, and
        // the matching row opens the popup when it is next drawn. Zero means nothing is waiting.
        if (debugger.pendingReplaceErrorPopup != 0 && debugger.pendingReplaceErrorPopup == errorId) {
            debugger.pendingReplaceErrorPopup = 0;
            ImGui::OpenPopup("Replace error");
        }
        if (button("Replace")) {
            press(hash, errorId);
        }
        ImGui::SameLine();
        if (button("Copy hash")) {
            ImGui::SetClipboardText(digits);
        }
        popup("Replace error", "The texture must be relative to the current texture pack's directory.", "Close##replaceError");
        popup("Replace outdated", "The texture database must be upgraded before being able to do manual replacements (use the texture hasher tool).",
              "Close##replaceOutdated");
        popup("Replace directory only", "Textures can only be replaced when loading a texture pack as a single directory.", "Close##replaceDirectoryOnly");
    }

    // Checks that the loaded pack can take a manual replacement, then queues the file dialog. It
    // opens at most one popup per press: the directory check comes first, and the hash version is
    // judged only after that has passed.
    void press(uint64_t hash, ImGuiID errorId) const {
        bool writable = false;
        uint32_t hashVersion = 0;
        std::filesystem::path folder;
        {
            // The fields are copied out in a small scope so the texture map lock is released
            // before the ImGui calls and before the action is queued.
            std::lock_guard lock(cache.textureMapMutex);
            const ReplacementMap &map = cache.textureMap.replacementMap;
            // Exactly one replacement directory is required, so after this check the front entry
            // read below is the only folder a chosen file can be made relative to.
            writable = map.databaseWritable && map.replacementDirectories.size() == 1;
            hashVersion = map.db.config.hashVersion;
            if (!map.replacementDirectories.empty()) folder = map.replacementDirectories.front().dirOrZipPath;
        }
        if (!writable) {
            ImGui::OpenPopup("Replace directory only");
            return;
        }
        if (hashVersion <= 4) {
            ImGui::OpenPopup("Replace outdated");
            return;
        }
        // Plain pointers and copies are captured instead of this. The row lives on the stack of
        // inspect and is gone by the time the action runs, so capturing it would leave a dangling
        // pointer.
        DebuggerInspector *owner = &debugger;
        TextureCache *textureCache = &cache;
        debugger.pendingActions.push_back([owner, textureCache, hash, folder, errorId] {
            const std::string chosen = FileDialog::getOpenFilename({{"Image Files", "dds,png"}});
            // An empty name means no file was chosen, which ends the action without an error
            // popup.
            if (chosen.empty()) {
                return;
            }
            // The path is stored relative to the pack folder. An empty result means no such path
            // could be made, and the request is handed back to the row through
            // pendingReplaceErrorPopup.
            const std::string relative = replacementRelativePath(chosen, folder);
            if (relative.empty()) {
                owner->pendingReplaceErrorPopup = errorId;
                return;
            }
            textureCache->addReplacement(hash, relative);
        });
    }

    // Draws the popup only while it is open. EndPopup belongs inside the branch, because ImGui
    // requires it only after BeginPopupModal returned true. The callers pass close labels with
    // different "##" suffixes, which also lets a test name one of them.
    static void popup(const char *name, const char *text, const char *close) {
        if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text("%s", text);
            if (button(close)) {
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
};

void tileLines(const LoadTile &tile) {
    labelled("Addressing S", addressingName(tile.cms));
    labelled("Addressing T", addressingName(tile.cmt));
    ImGui::Text("Mask S %u", unsigned(tile.masks));
    ImGui::Text("Mask T %u", unsigned(tile.maskt));
    ImGui::Text("Shift S %u", unsigned(tile.shifts));
    ImGui::Text("Shift T %u", unsigned(tile.shiftt));
}

// Tile corners are fixed point with two fraction bits, so each line shows the raw value and the
// value in texels. A raw 130 reads as 130 (32.50).
void cornerLines(uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    ImGui::Text("Upper left S %u (%0.2f)", unsigned(uls), uls / 4.0f);
    ImGui::Text("Upper left T %u (%0.2f)", unsigned(ult), ult / 4.0f);
    ImGui::Text("Lower right S %u (%0.2f)", unsigned(lrs), lrs / 4.0f);
    ImGui::Text("Lower right T %u (%0.2f)", unsigned(lrt), lrt / 4.0f);
}

void formatLines(uint32_t fmt, uint32_t siz) {
    labelled("Color format:", textureFormatName(fmt));
    labelled("Pixel size:", pixelSizeName(siz));
}

void tmemLines(const LoadTile &tile) {
    ImGui::Text("Line %u", unsigned(tile.line));
    ImGui::Text("TMEM %u", unsigned(tile.tmem));
    ImGui::Text("Palette %u", unsigned(tile.palette));
}

// Draws the body of one open call header in the tree. It holds references to the arguments of
// inspect and to its local row, so it must not outlive that call. It is built by aggregate
// initialisation there, so the order of these fields has to match the initialiser.
struct CallPanel {
    DebuggerInspector &debugger;
    Workload &workload;
    FramebufferManager &framebufferManager;
    TextureCache &textureCache;
    const ReplacementRow &replacementRow;
    // This and createDrawCallMod are outputs of inspect: the panel fills them and the caller of
    // inspect reads them after the frame.
    DrawCallKey &drawCallKey;
    bool &createDrawCallMod;

    void draw(const FramebufferPair &pair, const Projection &projection, const GameCall &call) {
        const DrawCall &desc = call.callDesc;
        const DrawData &data = workload.drawData;
        if (button("Create draw call mod")) {
            // The key is filled before the flag is raised, so whoever sees createDrawCallMod set
            // finds the key of the call whose button was pressed.
            drawCallKey = DrawCallKey::fromDrawCall(desc, data, &textureCache);
            createDrawCallMod = true;
        }

        const DrawStatus status(desc.drawStatus);
        if (status.isChanged()) {
            ImGui::Text("Draw Attributes Changed");
            ImGui::Indent();
            // Tests attribute values 0 to 27 inclusive. An attribute numbered above 27 would not
            // be listed, so the bound must follow the enumeration if it grows.
            for (uint32_t a = 0; a <= 27; a++) {
                if (status.isChanged(DrawAttribute(a))) {
                    ImGui::Text("%s", DrawCall::attributeName(DrawAttribute(a)).c_str());
                }
            }
            ImGui::Unindent();
        }

        if (projection.type == Projection::Type::Rectangle) {
            ImGui::NewLine();
            const FixedRect &r = desc.rect;
            // Rectangle corners have two fraction bits, so the second group is in pixels: a raw
            // lrx of 1280 is shown as 320.00.
            ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0f, r.uly / 4.0f, r.lrx / 4.0f, r.lry / 4.0f);
            // The step has ten fraction bits, so 1024 means one texel per pixel. The first column
            // goes through int32_t and then unsigned, so a negative step wraps there: -1024 shows
            // 4294966272 beside -1.000000.
            ImGui::Text("Dsdx: %u (%0.6f)", unsigned(int32_t(desc.rectDsdx)), desc.rectDsdx / 1024.0f);
            ImGui::Text("Dtdy: %u (%0.6f)", unsigned(int32_t(desc.rectDtdy)), desc.rectDtdy / 1024.0f);
        }

        ImGui::NewLine();
        ImGui::Text("Triangle count: %u", desc.triangleCount);
        // The two kinds of projection keep their vertices in different arrays. Those with a
        // viewport go through the face index list, the others read consecutive entries of the tri
        // arrays.
        if (projection.usesViewport()) {
            viewportGeometry(call);
        } else {
            rawGeometry(call);
        }

        loadOperations(desc);
        textureTiles(desc);

        // The first argument is a fixed ID and the second the visible text. The node therefore
        // stays open when the combiner values in its title change from frame to frame.
        if (ImGui::TreeNode("Combine", "Combine: %u %u", desc.colorCombiner.L, desc.colorCombiner.H)) {
            ImGui::Indent();
            for (uint8_t c = 0; c < 2; c++) {
                ImGui::Text("Cycle #%u:", unsigned(c));
                ImGui::Indent();
                ImGui::Text("Color: %s", desc.colorCombiner.cycleColorText(c).c_str());
                ImGui::Text("Alpha: %s", desc.colorCombiner.cycleAlphaText(c).c_str());
                ImGui::Unindent();
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        otherModeLow(desc.otherMode.L, desc.otherMode.H);
        otherModeHigh(desc.otherMode.H);
        geometryMode(desc);
        colours(pair, desc);

        // Only the text is produced while drawing. The save dialog and the write wait in the
        // queue, and the same helper serves both shader stages.
        if (button("Dump Pixel Shader")) {
            queueShaderDump(call.shaderDescription, true);
        }
        if (button("Dump Vertex Shader")) {
            queueShaderDump(call.shaderDescription, false);
        }
    }

    void viewportGeometry(const GameCall &call) {
        const DrawCall &desc = call.callDesc;
        const DrawData &data = workload.drawData;
        ImGui::Text("Face Indices Start: %u", call.faceIndexStart);
        if (ImGui::TreeNode("Vertex contents")) {
            ImGui::Indent();
            // Each triangle uses three indices, so a start of 30 with 4 triangles covers entries
            // 30 to 41. The sum is done in 64 bits because a large triangle count times 3 would
            // wrap in 32 bits and end the loop too early.
            const uint64_t end = uint64_t(call.faceIndexStart) + 3 * uint64_t(desc.triangleCount);
            for (uint64_t f = call.faceIndexStart; f < end && f < data.faceIndices.size(); f++) {
                const uint32_t v = data.faceIndices[f];
                // An index that points outside one of the vertex arrays is skipped and the loop
                // goes on, because the next index may still be valid. This test has to stay ahead
                // of the references taken below.
                if (!vertexInRange(v)) {
                    continue;
                }
                const float4 &tf = data.transformedPositions[v];
                const float4 &scr = data.screenPositions[v];
                ImGui::Text("#%u: INDEX %u POS %d %d %d TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT %u/%u LOOKAT %u "
                            "POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                            unsigned(f), v, data.positions[v * 3], data.positions[v * 3 + 1], data.positions[v * 3 + 2], data.texcoords[v * 2],
                            data.texcoords[v * 2 + 1], data.colorNormals[v * 4], data.colorNormals[v * 4 + 1], data.colorNormals[v * 4 + 2],
                            data.colorNormals[v * 4 + 3], data.viewProjIndices[v], data.worldIndices[v], data.fogIndices[v], data.lightIndices[v],
                            unsigned(data.lightCounts[v]), data.lookAtIndices[v], tf.x, tf.y, tf.z, tf.w, scr.x, scr.y, scr.z);
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        // World matrices are shown for the lowest and highest index the call records. Both values
        // are only used through modelMatrix, which checks them against each array.
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", unsigned(desc.minWorldMatrix), unsigned(desc.maxWorldMatrix))) {
            ImGui::Indent();
            modelMatrix("Min", desc.minWorldMatrix);
            modelMatrix("Max", desc.maxWorldMatrix);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::NewLine();
    }

    // Checks a vertex against each array that the vertex line reads, since their lengths are
    // independent of each other. Positions hold 3 values per vertex, texcoords 2 and colour or
    // normal data 4, so vertex 9 needs at least 30, 20 and 40 entries. The 64-bit parameter keeps
    // the products from wrapping.
    bool vertexInRange(uint64_t v) const {
        const DrawData &d = workload.drawData;
        return v * 3 + 3 <= d.positions.size() && v * 2 + 2 <= d.texcoords.size() && v * 4 + 4 <= d.colorNormals.size() && v < d.viewProjIndices.size() &&
               v < d.worldIndices.size() && v < d.fogIndices.size() && v < d.lightIndices.size() && v < d.lightCounts.size() &&
               v < d.lookAtIndices.size() && v < d.transformedPositions.size() && v < d.screenPositions.size();
    }

    // Prints what is known about one world matrix, checking the index separately for each list. An
    // address line is printed even without an entry and then shows 0, so a zero there does not by
    // itself mean a recorded address of zero. The group and matrix headings stay empty in that
    // case.
    void modelMatrix(const char *which, uint32_t index) {
        const DrawData &d = workload.drawData;
        const bool segmented = index < d.worldTransformSegmentedAddresses.size();
        const bool physical = index < d.worldTransformPhysicalAddresses.size();
        ImGui::Text("%s matrix segmented address: 0x%08X", which, segmented ? d.worldTransformSegmentedAddresses[index] : 0u);
        ImGui::Text("%s matrix physical address: 0x%08X", which, physical ? d.worldTransformPhysicalAddresses[index] : 0u);
        ImGui::Text("%s matrix group:", which);
        ImGui::Indent();
        // Two lookups, two checks: the matrix index selects a group index, and that group index
        // must itself lie inside transformGroups.
        if (index < d.worldTransformGroupIndices.size() && d.worldTransformGroupIndices[index] < d.transformGroups.size()) {
            const TransformGroup &g = d.transformGroups[d.worldTransformGroupIndices[index]];
            ImGui::Text("%u (POS %u ROT %u SCA %u ORDER %u)", g.matrixId, unsigned(g.positionInterpolation), unsigned(g.rotationInterpolation),
                        unsigned(g.scaleInterpolation), unsigned(g.ordering));
        }
        ImGui::Unindent();
        ImGui::Text("%s matrix:", which);
        ImGui::Indent();
        if (index < d.worldTransforms.size()) {
            matrixRows(d.worldTransforms[index]);
        }
        ImGui::Unindent();
    }

    // Lists vertices stored directly in draw order, three per triangle with no index list.
    // Positions and colours take 4 floats each and texture coordinates 2.
    void rawGeometry(const GameCall &call) {
        const DrawData &d = workload.drawData;
        if (ImGui::TreeNode("Triangle contents")) {
            ImGui::Indent();
            const uint64_t end = uint64_t(call.rawVertexStart) + 3 * uint64_t(call.callDesc.triangleCount);
            for (uint64_t v = call.rawVertexStart; v < end; v++) {
                if (v * 4 + 4 > d.triPositions.size() || v * 2 + 2 > d.triTexcoords.size() || v * 4 + 4 > d.triColors.size()) {
                    // The vertex number only increases here, so once one does not fit, none of the
                    // later ones can. That is why this loop stops where the indexed one skips.
                    break;
                }
                const float *p = &d.triPositions[v * 4];
                const float *t = &d.triTexcoords[v * 2];
                const float *c = &d.triColors[v * 4];
                ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", unsigned(v), p[0], p[1], p[2], p[3], t[0], t[1],
                            c[0], c[1], c[2], c[3]);
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
    }

    // Forces a node open or closed only in a frame that reveals a selection: the highlighted entry
    // opens and its siblings close. In other frames it leaves the state alone, so nodes stay as
    // the user set them. It must be called directly before the TreeNode it is meant for.
    void revealNode(uint64_t workloadIndex, uint32_t highlighted) {
        if (!debugger.revealSelection) return;
        ImGui::SetNextItemOpen(workloadIndex == highlighted);
    }

    void loadOperations(const DrawCall &desc) {
        const std::vector<LoadOperation> &loads = workload.drawData.loadOperations;
        for (uint32_t u = 0; u < desc.loadCount; u++) {
            // The call refers to a run of the workload's shared list: a loadIndex of 40 with a
            // loadCount of 3 covers entries 40 to 42. The highlight is compared with this absolute
            // index, while the title shows the position within the call.
            const uint64_t w = uint64_t(desc.loadIndex) + u;
            if (w >= loads.size()) break;
            const LoadOperation &op = loads[w];
            // The nodes share one string ID, so the pushed number is what keeps their open states
            // apart.
            ImGui::PushID(int(u));
            revealNode(w, debugger.highlightedLoadIndex);
            if (ImGui::TreeNode("Load operation", "Load operation #%d:", int(u))) {
                // The scroll request sits inside the open node, which revealNode has opened in
                // this same frame. A ratio of 0 puts the current position at the top of the
                // window.
                if (debugger.revealSelection && w == debugger.highlightedLoadIndex) ImGui::SetScrollHereY(0.0f);
                ImGui::Indent();
                ImGui::Text("Texture");
                ImGui::Indent();
                ImGui::Text("Address: 0x%08X", op.texture.address);
                formatLines(op.texture.fmt, op.texture.siz);
                ImGui::Text("Width: %u", unsigned(op.texture.width));
                ImGui::Unindent();
                ImGui::Text("Tile");
                ImGui::Indent();
                tileLines(op.tile);
                cornerLines(op.tile.uls, op.tile.ult, op.tile.lrs, op.tile.lrt);
                formatLines(op.tile.fmt, op.tile.siz);
                tmemLines(op.tile);
                ImGui::Unindent();
                ImGui::Text("Operation");
                ImGui::Indent();
                ImGui::Text("Type:");
                ImGui::SameLine();
                // The command fields have different meanings by load type. Tile and TLUT loads use
                // all four as corners, whereas a block load keeps its DXT value in lrt.
                switch (op.type) {
                case LoadOperation::Type::Tile:
                case LoadOperation::Type::TLUT:
                    ImGui::Text("%s", op.type == LoadOperation::Type::Tile ? "Tile" : "TLUT");
                    ImGui::Text("Tile #%u", unsigned(op.command.tile));
                    cornerLines(op.command.uls, op.command.ult, op.command.lrs, op.command.lrt);
                    break;
                case LoadOperation::Type::Block:
                    ImGui::Text("Block");
                    ImGui::Text("Tile #%u", unsigned(op.command.tile));
                    ImGui::Text("Upper left S %u (%0.2f)", unsigned(op.command.uls), op.command.uls / 4.0f);
                    ImGui::Text("Upper left T %u (%0.2f)", unsigned(op.command.ult), op.command.ult / 4.0f);
                    ImGui::Text("Lower right S %u (%0.2f)", unsigned(op.command.lrs), op.command.lrs / 4.0f);
                    // Printed raw and without the division by 4, since for a block load this field
                    // is not a coordinate.
                    ImGui::Text("DXT %u", unsigned(op.command.lrt));
                    break;
                default:
                    // Ends the line that SameLine left open after "Type:", so that the next text
                    // does not land beside it.
                    ImGui::NewLine();
                    break;
                }
                ImGui::Unindent();
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }

    void textureTiles(const DrawCall &desc) {
        const std::vector<DrawCallTile> &tiles = workload.drawData.callTiles;
        for (uint32_t t = 0; t < desc.tileCount; t++) {
            const uint64_t w = uint64_t(desc.tileIndex) + t;
            if (w >= tiles.size()) break;
            const DrawCallTile &tile = tiles[w];
            ImGui::PushID(int(t));
            revealNode(w, debugger.highlightedTileIndex);
            if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(t))) {
                if (debugger.revealSelection && w == debugger.highlightedTileIndex) ImGui::SetScrollHereY(0.0f);
                ImGui::Indent();
                const LoadTile &lt = tile.loadTile;
                tileLines(lt);
                cornerLines(lt.uls, lt.ult, lt.lrs, lt.lrt);
                formatLines(lt.fmt, lt.siz);
                tmemLines(lt);
                ImGui::Text("Sample Width %u", unsigned(tile.sampleWidth));
                ImGui::Text("Sample Height %u", unsigned(tile.sampleHeight));
                const FixedRect &s = tile.sampledRect;
                // A sampled rectangle whose right or bottom edge lies before its left or top edge
                // holds no usable range, so both lines are left out. Equal edges still count as a
                // range.
                if (s.lrx >= s.ulx && s.lry >= s.uly) {
                    ImGui::Text("Min Texcoord: %d %d", s.ulx, s.uly);
                    ImGui::Text("Max Texcoord: %d %d", s.lrx, s.lry);
                }
                // tmemHash has two uses. For an ordinary tile it identifies the texture and can be
                // bound to a replacement file; for a tile made from a framebuffer copy it is the
                // key into tileCopies, and no replacement row is offered.
                if (!tile.tileCopyUsed) {
                    replacementRow(tile.tmemHash);
                } else {
                    auto copy = framebufferManager.tileCopies.find(tile.tmemHash);
                    // The lookup result is tested first, so an ID with no entry in the map submits
                    // no node and the iterator is not dereferenced.
                    if (copy != framebufferManager.tileCopies.end() &&
                        ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", static_cast<unsigned long long>(tile.tmemHash))) {
                        const FramebufferManager::TileCopy &c = copy->second;
                        ImGui::Indent();
                        ImGui::Text("Address %u / 0x%X", c.address, c.address);
                        ImGui::Text("Left %u", c.left);
                        ImGui::Text("Top %u", c.top);
                        ImGui::Text("Width %u", c.width);
                        ImGui::Text("Height %u", c.height);
                        ImGui::Unindent();
                        ImGui::TreePop();
                    }
                }
                if (button("Dump TMEM")) {
                    queueTMEMDump(tile.tmemHash);
                }
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }

    // Turns the tile's hash into a texture index through the cache, copies the bytes and queues
    // the save. If the hash does not resolve, or the index yields no texture, the button press has
    // no effect and no dialog is queued.
    void queueTMEMDump(uint64_t hash) {
        uint32_t index = 0;
        if (!textureCache.useTexture(hash, workload.workloadId, index)) {
            return;
        }
        const Texture *texture = textureCache.getTexture(index);
        if (texture == nullptr) {
            return;
        }
        // The bytes as they are now: the texture may be evicted before the dialog returns.
        std::string bytes(texture->bytesTMEM.begin(), texture->bytesTMEM.end());
        // The copy is moved into the action, so the action owns its bytes and keeps no pointer
        // into the cache.
        debugger.pendingActions.push_back([bytes = std::move(bytes)] {
            const std::string path = FileDialog::getSaveFilename({{"BIN Files", "bin"}});
            if (!path.empty()) {
                writeDumpFile(path, bytes);
            }
        });
    }

    // Generates both stages and keeps one: the pair holds the vertex text first and the pixel text
    // second. The text is made now because the description belongs to a call of the current
    // workload, and the action must not depend on that still being there.
    void queueShaderDump(const ShaderDescription &description, bool pixel) {
        const std::pair<std::string, std::string> texts = RasterShader::generateShaderText(description, true);
        std::string text = pixel ? texts.second : texts.first;
        debugger.pendingActions.push_back([text = std::move(text)] {
            const std::string path = FileDialog::getSaveFilename({{"HLSL", "hlsl"}});
            if (!path.empty()) {
                writeDumpFile(path, text);
            }
        });
    }

    // Decodes the low word of the RDP other modes. H is needed only for the blender summary. The
    // two-bit fields are masked with 3 before they index a table of four names, so no input can
    // read past the table. For L = 0x0C30 the lines show Z compare 1, Z update 1, ZMODE_DEC,
    // CVG_DST_CLAMP and G_AC_NONE.
    static void otherModeLow(uint32_t L, uint32_t H) {
        if (!ImGui::TreeNode("Other mode low", "Other mode low: %u", L)) return;
        ImGui::Indent();
        static const char *const alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
        static const char *const coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
        static const char *const zMode[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
        ImGui::Text("Alpha compare: %s", alphaCompare[L & 3]);
        ImGui::Text("Coverage destination: %s", coverage[(L >> 8) & 3]);
        ImGui::Text("Coverage multiply alpha: %d", int((L >> 12) & 1));
        ImGui::Text("Alpha coverage select: %d", int((L >> 13) & 1));
        ImGui::Text("Color on coverage: %d", int((L >> 7) & 1));
        ImGui::Text("Anti-aliasing enabled: %d", int((L >> 3) & 1));
        ImGui::Text("Z source: %s", ((L >> 2) & 1) ? "G_ZS_PRIM" : "G_ZS_PIXEL");
        ImGui::Text("Z compare: %d", int((L >> 4) & 1));
        ImGui::Text("Z update: %d", int((L >> 5) & 1));
        ImGui::Text("Z mode: %s", zMode[(L >> 10) & 3]);
        ImGui::Text("Force blender: %d", int((L >> 14) & 1));
        drawLines(blenderLines(blenderSummary(L, H)));
        ImGui::Unindent();
        ImGui::TreePop();
    }

    // Decodes the high word in the same way, with each table listing its names in the order of the
    // field's value. For H = 0x00182000, bit 20 gives G_CYC_2CYCLE, bit 19 gives G_TP_PERSP, and
    // bits 12 and 13 hold 2, which gives G_TF_BILERP.
    static void otherModeHigh(uint32_t H) {
        if (!ImGui::TreeNode("Other mode high", "Other mode high: %u", H)) return;
        ImGui::Indent();
        static const char *const cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
        static const char *const filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
        static const char *const detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
        static const char *const lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
        static const char *const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
        static const char *const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
        labelled("Cycle type:", cycle[(H >> 20) & 3]);
        labelled("Texture filtering:", filter[(H >> 12) & 3]);
        labelled("Texture detail:", detail[(H >> 17) & 3]);
        labelled("Texture LUT:", lut[(H >> 14) & 3]);
        labelled("Alpha Dither:", alphaDither[(H >> 4) & 3]);
        labelled("RGB Dither:", rgbDither[(H >> 6) & 3]);
        ImGui::Text("Combiner key: %s", ((H >> 8) & 1) ? "G_CK_KEY" : "G_CK_NONE");
        ImGui::Text("Texture LOD: %s", ((H >> 16) & 1) ? "G_TL_LOD" : "G_TL_TILE");
        ImGui::Text("Texture perspective: %s", ((H >> 19) & 1) ? "G_TP_PERSP" : "G_TP_NONE");
        ImGui::Unindent();
        ImGui::TreePop();
    }

    // Most flags sit at fixed bits, but the culling and smooth shading masks are taken from the
    // call itself, so these two lines follow whatever bit layout the call was recorded with.
    static void geometryMode(const DrawCall &desc) {
        const uint32_t G = desc.geometryMode;
        if (!ImGui::TreeNode("Geometry mode", "Geometry mode: %u", G)) return;
        ImGui::Indent();
        ImGui::Text("Lighting: %d", int((G >> 17) & 1));
        ImGui::Text("Point lighting: %d", int((G >> 22) & 1));
        ImGui::Text("Texture gen: %d", int((G >> 18) & 1));
        ImGui::Text("Texture gen linear: %d", int((G >> 19) & 1));
        ImGui::Text("Fog: %d", int((G >> 16) & 1));
        // Shows the masked bits where they stand, without shifting them down, so a set flag
        // appears as its bit value and not as 1.
        ImGui::Text("Cull flags: %u", G & desc.cullBothMask);
        ImGui::Text("Shading: %u", (G >> 2) & 1);
        ImGui::Text("Shading smooth: %u", (G & desc.shadingSmoothMask) != 0 ? 1u : 0u);
        ImGui::Unindent();
        ImGui::TreePop();
    }

    static void colours(const FramebufferPair &pair, const DrawCall &d) {
        ImGui::Text("Prim color: %f %f %f %f", d.primColor.x, d.primColor.y, d.primColor.z, d.primColor.w);
        ImGui::Text("Prim LOD (Frac/Min): %f %f", d.primLODFraction, d.primLODMin);
        ImGui::Text("Prim depth (Z/DZ): %f %f", d.primDepthZ, d.primDepthDz);
        ImGui::Text("Env color: %f %f %f %f", d.envColor.x, d.envColor.y, d.envColor.z, d.envColor.w);
        ImGui::Text("Fog color: %f %f %f %f", d.fogColor.x, d.fogColor.y, d.fogColor.z, d.fogColor.w);
        // The fill register has no format of its own, so it is read according to the pair's colour
        // image. A size of 3 takes the full 32 bits as RGBA32; otherwise the low half is read as
        // RGBA16, so 0x1234ABCD is decoded from 0xABCD.
        const float4 fill = pair.colorSiz == 3 ? ColorConverter::RGBA32::toRGBAF(d.fillColor) : ColorConverter::RGBA16::toRGBAF(uint16_t(d.fillColor & 0xFFFF));
        ImGui::Text("Fill color: %f %f %f %f", fill.x, fill.y, fill.z, fill.w);
        ImGui::Text("Blend color: %f %f %f %f", d.blendColor.x, d.blendColor.y, d.blendColor.z, d.blendColor.w);
        ImGui::Text("Convert K: %d %d %d %d %d %d", d.convertK[0], d.convertK[1], d.convertK[2], d.convertK[3], d.convertK[4], d.convertK[5]);
        ImGui::Text("Key center: %f %f %f", d.keyCenter.x, d.keyCenter.y, d.keyCenter.z);
        ImGui::Text("Key scale: %f %f %f", d.keyScale.x, d.keyScale.y, d.keyScale.z);
        ImGui::Text("Scissor: %d %d %d %d", d.scissorRect.ulx, d.scissorRect.uly, d.scissorRect.lrx, d.scissorRect.lry);
        ImGui::Text("Scissor Mode: %u", unsigned(d.scissorMode));
    }
};

// Draws nothing for an empty list, not even the node. The label also serves as the node's ID, so
// the start and end lists of one pair need different labels.
void framebufferOperations(const char *label, const std::vector<FramebufferOperation> &operations) {
    if (operations.empty() || !ImGui::TreeNode(label)) return;
    ImGui::Indent();
    for (size_t o = 0; o < operations.size(); o++) {
        const FramebufferOperation &op = operations[o];
        ImGui::PushID(int(o));
        if (ImGui::TreeNode("Operation", "Operation #%zu", o)) {
            ImGui::Indent();
            // Each type fills its own set of fields in the operation, so a case prints only the
            // fields that belong to it. A type added later shows as "Unknown" until it gets a
            // case.
            switch (op.type) {
            case FramebufferOperation::Type::WriteChanges:
                ImGui::Text("WriteChanges");
                ImGui::Text("Address: 0x%08X", op.address);
                ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(op.changeId));
                break;
            case FramebufferOperation::Type::CopyTile:
                ImGui::Text("CreateTileCopy");
                ImGui::Text("Address (Operation): 0x%08X", op.address);
                ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(op.tileCopyId));
                ImGui::Text("Address (Tile): 0x%08X", op.tile.address);
                ImGui::Text("Left: %u", op.tile.left);
                ImGui::Text("Top: %u", op.tile.top);
                ImGui::Text("Right: %u", op.tile.right);
                ImGui::Text("Bottom: %u", op.tile.bottom);
                labelled("Pixel Size:", pixelSizeName(op.tile.siz));
                labelled("Pixel Format:", textureFormatName(op.tile.fmt));
                break;
            case FramebufferOperation::Type::ReinterpretTile:
                ImGui::Text("ReinterpretTile");
                ImGui::Text("Source Tile ID: %llu", static_cast<unsigned long long>(op.sourceId));
                labelled("Source Pixel Size:", pixelSizeName(op.sourceSiz));
                labelled("Source Pixel Format:", textureFormatName(op.sourceFmt));
                ImGui::Text("Destination Tile ID: %llu", static_cast<unsigned long long>(op.destinationId));
                labelled("Destination Pixel Size:", pixelSizeName(op.destinationSiz));
                labelled("Destination Pixel Format:", textureFormatName(op.destinationFmt));
                ImGui::Text("UL Scale S: %d", int(op.scaleS));
                ImGui::Text("UL Scale T: %d", int(op.scaleT));
                ImGui::Text("Texel Shift: %u %u", op.sOffset[0], op.sOffset[1]);
                ImGui::Text("Texel Mask: 0x%X 0x%X", op.sMask[0], op.sMask[1]);
                ImGui::Text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(op.paletteHash));
                break;
            default:
                ImGui::Text("Unknown");
                break;
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
    ImGui::TreePop();
}

// Shows the scissor, and for projections with a viewport also the viewport and three matrices. One
// transformIndex selects the entry in all four lists, but each list is checked on its own because
// an entry may be missing from one of them.
void projectionDetails(const Workload &workload, const Projection &projection) {
    const FixedRect &r = projection.rect;
    ImGui::Text("Scissor: %d %d %d %d", r.ulx, r.uly, r.lrx, r.lry);
    ImGui::NewLine();
    if (!projection.usesViewport()) return;
    const DrawData &d = workload.drawData;
    const uint32_t slot = projection.transformIndex;
    if (slot < d.rspViewports.size()) {
        const interop::RSPViewport &v = d.rspViewports[slot];
        ImGui::Text("Viewport Scale: %f %f %f", v.scale.x, v.scale.y, v.scale.z);
        ImGui::Text("Viewport Translate: %f %f %f", v.translate.x, v.translate.y, v.translate.z);
        // The viewport is stored as a centre and half extents, and the rectangle is centre minus
        // and plus half extent, times 4 to match the quarter-pixel units of the scissor. With
        // translate (160, 120) and scale (160, -120) it prints 0 0 1280 960; fabs keeps a negative
        // scale from swapping the edges.
        ImGui::Text("Viewport Rect: %d %d %d %d", roundAway((v.translate.x - std::fabs(v.scale.x)) * 4.0f),
                    roundAway((v.translate.y - std::fabs(v.scale.y)) * 4.0f), roundAway((v.translate.x + std::fabs(v.scale.x)) * 4.0f),
                    roundAway((v.translate.y + std::fabs(v.scale.y)) * 4.0f));
    }
    const std::pair<const char *, const std::vector<float4x4> *> matrices[] = {
        {"View (estimate):", &d.viewTransforms}, {"Projection (estimate):", &d.projTransforms}, {"Merged projection (RSP):", &d.viewProjTransforms}};
    for (const auto &[label, list] : matrices) {
        // The label is printed even if the slot has no matrix, so a heading with no rows under it
        // means there was no entry.
        ImGui::Text("%s", label);
        if (slot < list->size()) matrixRows((*list)[slot]);
    }
}

} // namespace

// The method is const for the inspector but writes into the workload, where it changes the colour
// stored on the call. Indices that no longer name a call are ignored, so callers may pass stale
// ones.
void DebuggerInspector::highlightDrawCall(Workload &workload, const CallIndices &call) const {
    if (GameCall *gameCall = findGameCall(workload, call)) {
        gameCall->highlightColor = debuggerColors().highlight;
    }
}

// Starts the free camera from the view the game used for one projection. Invalid pair or
// projection indices change nothing. A projection whose slot has no matrices still switches the
// camera on, with the matrices it held before.
void DebuggerInspector::enableFreeCamera(const Workload &workload, uint32_t framebufferPairIndex, uint32_t projectionIndex) {
    if (framebufferPairIndex >= livePairCount(workload)) return;
    const FramebufferPair &pair = workload.fbPairs[framebufferPairIndex];
    if (projectionIndex >= liveProjectionCount(pair)) return;
    const uint32_t slot = pair.projections[projectionIndex].transformIndex;
    const DrawData &d = workload.drawData;
    camera.enabled = true;
    camera.sceneIndex = 0;
    if (slot >= d.viewTransforms.size() || slot >= d.projTransforms.size()) return;
    camera.viewMatrix = d.viewTransforms[slot];
    // The inverse, the planes and the field of view are all derived from the matrices copied here,
    // so each must be computed after its source and again whenever that source is replaced.
    camera.invViewMatrix = inverse(camera.viewMatrix);
    camera.projMatrix = d.projTransforms[slot];
    camera.nearPlane = nearPlaneFromProj(camera.projMatrix);
    camera.farPlane = farPlaneFromProj(camera.projMatrix);
    camera.fovRadians = fovFromProj(camera.projMatrix);
}

// Collects the calls under the point and opens the popup that checkPopup draws. With nothing under
// the point, an earlier list is left as it is. ImGui derives the popup's ID from the current ID
// stack, so this and checkPopup must be called at the same window and ID level.
void DebuggerInspector::rightClick(const Workload &workload, float2 point) {
    std::vector<CallIndices> calls = pickCalls(workload, point);
    if (calls.empty()) return;
    popupCalls = std::move(calls);
    ImGui::OpenPopup("##popupCallindices");
}

// Draws the list of picked calls and returns whether a selection is waiting to be revealed. That
// stays true from the choice until inspect has drawn the tree and cleared the flag. The hovered
// call is reset first, so it only ever describes the current frame.
bool DebuggerInspector::checkPopup(Workload &workload) {
    popupHoveredCall.reset();
    if (!ImGui::BeginPopup("##popupCallindices")) {
        // BeginPopup returns false once the popup has been closed, by whatever means, so the list
        // is dropped here. EndPopup must not be called on this path.
        popupCalls.clear();
        return revealSelection;
    }
    for (const CallIndices &call : popupCalls) {
        // The list holds indices and not pointers, and it stays up across frames while the
        // workload may change under it. Calls that no longer exist are passed over.
        if (findGameCall(workload, call) == nullptr) continue;
        const std::string label = framebufferPairName(workload, call.framebufferPairIndex) + " - " +
                                  projectionName(workload, call.framebufferPairIndex, call.projectionIndex) + " - Call #" +
                                  std::to_string(call.callIndex);
        const bool chosen = selectable(label.c_str());
        // IsItemHovered refers to the last item submitted, so it must directly follow the
        // selectable, before another widget is drawn.
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(workload, call);
            popupHoveredCall = call;
        }
        if (chosen) {
            selectedCall = call;
            // A call chosen from the picture has no particular load or tile to point at. Clearing
            // both keeps a highlight left by an earlier selection from opening a node inside this
            // call.
            highlightedLoadIndex = NoIndex;
            highlightedTileIndex = NoIndex;
            revealSelection = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::EndPopup();
    return revealSelection;
}

// Runs the queued dialogs and file writes. The queue is swapped into a local first, so an action
// that queues another one does not disturb the loop; the new one waits for the next call. Actions
// run in the order they were queued.
void DebuggerInspector::runPendingActions() {
    std::vector<std::function<void()>> actions;
    actions.swap(pendingActions);
    for (const std::function<void()> &action : actions) {
        action();
    }
}

void DebuggerInspector::inspect(RenderWorker *, const VI &vi, Workload &workload, FramebufferManager &framebufferManager, TextureCache &textureCache,
                                DrawCallKey &drawCallKey, bool &createDrawCallMod, ApplicationWindow *) {
    // Cleared on entry, so the caller sees true only after a frame in which the button was
    // pressed.
    createDrawCallMod = false;
    ImGui::BeginChild("##debugger");

    // The label changes with the state, and with it the name a test has to press. The key is
    // checked only if the button was not pressed, so both in one frame toggle once. The last
    // argument allows key repeat, so holding F4 keeps toggling.
    if (button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        paused = !paused;
    }

    // The sliders leave room for their labels whatever the window's width and text size: ImGui's
    // default width is a share of the window that ignores the label.
    const float labelWidth = ImGui::CalcTextSize("Interpolation Weight").x + ImGui::GetStyle().ItemInnerSpacing.x;
    // With no framebuffer pairs this is -1, which is also the slider's lowest value and means that
    // no framebuffer is chosen.
    const int32_t lastPair = int32_t(workload.fbPairCount) - 1;
    ImGui::PushItemWidth(-labelWidth);
    ImGui::SliderInt("View Framebuffer", &renderer.framebufferIndex, -1, lastPair, "%d");
    ImGui::PopItemWidth();
    // The slider does not correct a value that is already outside its range. The index is kept
    // between frames, so it is lowered when the workload has fewer pairs: 5 becomes 2 if only
    // three pairs are left.
    renderer.framebufferIndex = std::min(renderer.framebufferIndex, lastPair);
    ImGui::BeginDisabled(renderer.framebufferIndex < 0);
    checkbox("View Depth Buffer", &renderer.framebufferDepth);
    ImGui::EndDisabled();
    // The count is unsigned and is limited to INT32_MAX before the cast, so a huge value cannot
    // turn into a negative upper bound.
    const int32_t callCount = int32_t(std::min<uint32_t>(workload.gameCallCount, INT32_MAX));
    ImGui::PushItemWidth(-labelWidth);
    ImGui::SliderInt("View Draw Call", &renderer.drawCallIndex, -1, callCount, "%d");
    renderer.drawCallIndex = std::min(renderer.drawCallIndex, callCount);
    ImGui::SliderFloat("Interpolation Weight", &renderer.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::PopItemWidth();
    checkbox("View Transform Groups", &viewTransformGroups);
    checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();

    // Must run before the hover code below, so that a highlight colour written there is not
    // overwritten by this pass in the same frame.
    const DebuggerFrameStats stats = colorAndCountCalls(*this, workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    const uint32_t pairCount = livePairCount(workload);
    const bool cameraWasEnabled = camera.enabled;
    // The game's matrices are copied only when the box goes from off to on. Copying them while the
    // camera stays enabled would reset its view on each frame.
    if (checkbox("Free Camera Enabled", &camera.enabled) && camera.enabled && !cameraWasEnabled) {
        for (uint32_t i = 0; i < pairCount; i++) {
            const FramebufferPair &pair = workload.fbPairs[i];
            for (uint32_t j = 0; j < liveProjectionCount(pair); j++) {
                if (pair.projections[j].type == Projection::Type::Perspective) {
                    enableFreeCamera(workload, i, j);
                    break;
                }
            }
        }
    }

    if (collapsingHeader("VI")) {
        ImGui::Indent();
        drawLines(viRegisterLines(vi));
        ImGui::Unindent();
    }

    // The emptiness test comes first, so the header is not submitted at all when there are no
    // warnings. The sections for fog, lights and the others below use the same order.
    if (!workload.commandWarnings.empty() && collapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t w = 0; w < workload.commandWarnings.size(); w++) {
            const CommandWarning &warning = workload.commandWarnings[w];
            // Two warnings may carry the same text, and ImGui takes a selectable's ID from its
            // label. The pushed index keeps the rows distinct.
            ImGui::PushID(int(w));
            if (selectable(warning.message.c_str())) {
                // Handled before the call tree is drawn, so a selection made here can be revealed
                // by the tree in this same frame.
                selectWarningTarget(*this, workload, warning);
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }

    // One row object serves both the sprite commands here and the texture tiles in the panel. Each
    // use is told apart by the ID scope in which it is drawn.
    const ReplacementRow replacementRow{*this, textureCache};
    if (!workload.s2dCommands.empty()) {
        // A command's calls are consecutive within one projection, so a firstCall of 5 with a
        // callCount of 3 highlights calls 5, 6 and 7.
        auto highlightCommand = [&](const SpriteCommand &command) {
            for (uint32_t c = 0; c < command.callCount; c++) {
                highlightDrawCall(workload, {command.firstPair, command.firstProjection, command.firstCall + c});
            }
        };
        // The open state is saved because the hover test has to follow the header directly.
        // Hovering the header thus highlights the calls of all commands even while it is
        // collapsed.
        const bool open = collapsingHeader("S2D Commands");
        if (ImGui::IsItemHovered()) {
            for (const SpriteCommand &command : workload.s2dCommands) highlightCommand(command);
        }
        if (open) {
            ImGui::Indent();
            for (size_t c = 0; c < workload.s2dCommands.size(); c++) {
                const SpriteCommand &command = workload.s2dCommands[c];
                ImGui::PushID(int(c));
                const bool commandOpen = collapsingHeader(("Command #" + std::to_string(c)).c_str());
                if (ImGui::IsItemHovered()) highlightCommand(command);
                if (commandOpen) replacementRow(command.command);
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
    }

    const DrawData &d = workload.drawData;
    if (!d.rspFogs.empty() && collapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t f = 0; f < d.rspFogs.size(); f++) ImGui::Text("Fog #%zu: Mul %f Offset %f", f, d.rspFogs[f].mul, d.rspFogs[f].offset);
        ImGui::Unindent();
    }
    if (!d.rspLights.empty() && collapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t l = 0; l < d.rspLights.size(); l++) {
            const interop::RSPLight &light = d.rspLights[l];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", l, light.posDir.x, light.posDir.y, light.posDir.z,
                        light.col.x, light.col.y, light.col.z, light.colc.x, light.colc.y, light.colc.z, toUnsigned(light.kc), toUnsigned(light.kl),
                        toUnsigned(light.kq));
        }
        ImGui::Unindent();
    }
    if (!d.rspLookAts.empty() && collapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t l = 0; l < d.rspLookAts.size(); l++) {
            const interop::RSPLookAt &lookAt = d.rspLookAts[l];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", l, lookAt.x.x, lookAt.x.y, lookAt.x.z, lookAt.y.x, lookAt.y.y, lookAt.y.z);
        }
        ImGui::Unindent();
    }
    // Entries come in pairs, a packed target and then the raw value. The check for m + 1 leaves
    // out an unpaired last entry.
    if (d.modifyPositions.size() >= 2 && collapsingHeader("Modify")) {
        ImGui::Indent();
        for (size_t m = 0; m + 1 < d.modifyPositions.size(); m += 2) {
            const uint32_t first = d.modifyPositions[m];
            // The lowest bit of the first word tells Z from XY and the remaining bits are the
            // number shown: 13 gives "Modify Z" with #6, and 12 gives "Modify XY" with #6.
            ImGui::Text("%s", (first & 1) ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", first >> 1, d.modifyPositions[m + 1]);
        }
        ImGui::Unindent();
    }

    ImGui::NewLine();
    CallPanel panel{*this, workload, framebufferManager, textureCache, replacementRow, drawCallKey, createDrawCallMod};
    for (uint32_t i = 0; i < pairCount; i++) {
        FramebufferPair &pair = workload.fbPairs[i];
        ImGui::PushID(int(i));
        const bool pairSelected = i == selectedCall.framebufferPairIndex;
        // In a reveal frame the selected pair is opened and the others are closed, and the
        // projections and calls below are treated the same way. Outside such a frame the user's
        // own state is kept.
        if (revealSelection) ImGui::SetNextItemOpen(pairSelected);
        const bool pairOpen = collapsingHeader(framebufferPairName(workload, i).c_str());
        // Saved at once, because the widgets drawn later in this body replace the last item that
        // IsItemHovered looks at.
        const bool pairHovered = ImGui::IsItemHovered();
        const uint32_t projectionCount = liveProjectionCount(pair);
        // A collapsed pair draws no call headers, so its calls are highlighted here as a group.
        // The PopID before the continue balances the PushID at the top of the loop.
        if (!pairOpen) {
            if (pairHovered) {
                for (uint32_t j = 0; j < projectionCount; j++) {
                    for (uint32_t k = 0; k < pair.projections[j].gameCallCount; k++) highlightDrawCall(workload, {i, j, k});
                }
            }
            ImGui::PopID();
            continue;
        }
        ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
        ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
        ImGui::Text("Flush Reason:");
        ImGui::SameLine();
        ImGui::Text("%s", flushReasonText(uint32_t(pair.flushReason)));
        ImGui::NewLine();
        ImGui::Text("Color:");
        ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
        formatLines(pair.colorFmt, pair.colorSiz);
        ImGui::Text("Width: %u", unsigned(pair.colorWidth));
        ImGui::Text("Depth:");
        ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
        ImGui::Text("Read: %d", int(pair.depthRead));
        ImGui::Text("Write: %d", int(pair.depthWrite));
        ImGui::Text("Draw Color Area: %d %d %d %d", pair.colorRect.ulx, pair.colorRect.uly, pair.colorRect.lrx, pair.colorRect.lry);
        ImGui::Text("Draw Depth Area: %d %d %d %d", pair.depthRect.ulx, pair.depthRect.uly, pair.depthRect.lrx, pair.depthRect.lry);
        ImGui::NewLine();
        framebufferOperations("Framebuffer Operations(Start)", pair.startOperations);
        framebufferOperations("Framebuffer Operations(End)", pair.endOperations);

        ImGui::Indent();
        for (uint32_t j = 0; j < projectionCount; j++) {
            Projection &projection = pair.projections[j];
            ImGui::PushID(int(j));
            // An index match counts only together with its parents: call 2 of another projection
            // is not the selected one. pairSelected feeds this test, and this one feeds
            // callSelected.
            const bool projectionSelected = pairSelected && j == selectedCall.projectionIndex;
            if (revealSelection) ImGui::SetNextItemOpen(projectionSelected);
            const bool projectionOpen = collapsingHeader(projectionName(workload, i, j).c_str());
            const bool projectionHovered = ImGui::IsItemHovered();
            // Bounds the call loop, whose index goes straight into gameCalls without a further
            // check.
            const uint32_t callCount = liveCallCount(projection);
            if (!projectionOpen) {
                if (projectionHovered) {
                    for (uint32_t k = 0; k < callCount; k++) highlightDrawCall(workload, {i, j, k});
                }
                ImGui::PopID();
                continue;
            }
            projectionDetails(workload, projection);
            for (uint32_t k = 0; k < callCount; k++) {
                ImGui::PushID(int(k));
                const bool callSelected = projectionSelected && k == selectedCall.callIndex;
                if (revealSelection) ImGui::SetNextItemOpen(callSelected);
                const bool callOpen = collapsingHeader(("Call #" + std::to_string(k)).c_str());
                // Scrolls to the header of the revealed call. This submits no item of its own, so
                // the hover test on the next line still refers to that header.
                if (revealSelection && callSelected) ImGui::SetScrollHereY(0.0f);
                // Hovering a pair or projection header highlights the calls below it as well, so
                // the two saved flags are tested beside the call's own header.
                if (ImGui::IsItemHovered() || projectionHovered || pairHovered) highlightDrawCall(workload, {i, j, k});
                if (callOpen) {
                    ImGui::Indent();
                    panel.draw(pair, projection, projection.gameCalls[k]);
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
        ImGui::PopID();
    }

    // EndChild is required after BeginChild whatever that returned, so this function must not
    // return early between the two.
    ImGui::EndChild();
    // Cleared last because the pairs, projections, calls, load operations and tiles all read it
    // while they are drawn. Clearing it earlier would leave the deeper nodes closed; leaving it
    // set would force the tree back to the selection on each frame.
    revealSelection = false;
}

} // namespace Gleam
