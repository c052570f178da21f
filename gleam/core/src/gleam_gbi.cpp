#include "gleam_gbi.hpp"

#include "gleam_gbi_rdp.hpp"

namespace Gleam {

GBI *GBIManager::getGBIForUCode(uint8_t *, uint32_t, uint32_t) { return nullptr; }

GBI *GBIManager::getGBIForRDP() { return getGBIForKind(GBIUCode::RDP); }

GBI *GBIManager::getGBIForKind(GBIUCode kind) {
    switch (kind) {
    case GBIUCode::None: {
        // A known microcode whose own commands are not understood: the RDP commands only. The
        // kind stays 0, so the table is filled again on every lookup.
        GBI &gbi = gbis[size_t(GBIUCode::None)];
        GBI_RDP::setup(&gbi, true);
        return &gbi;
    }
    case GBIUCode::RDP: {
        GBI &gbi = gbis[size_t(GBIUCode::RDP)];
        if (gbi.ucode != GBIUCode::RDP) {
            gbi.ucode = GBIUCode::RDP;
            GBI_RDP::setup(&gbi, false);
        }
        return &gbi;
    }
    default:
        return nullptr;
    }
}

} // namespace Gleam
