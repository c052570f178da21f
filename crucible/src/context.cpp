/*
 * Records what a context refers to outside its own code: reference, import and event symbols,
 * dependency events and callbacks. Symbols go into lists while name maps hold their positions, so
 * an index is taken before the append. Reference sections must be loaded before symbols that name
 * them.
 */
#include "crucible/context.hpp"

namespace Crucible {

bool Context::add_reference_symbol(const std::string& name, uint16_t section_index, uint32_t vram,
                                   bool is_function) {
    // Symbols are stored as offsets from their section: 0x80001234 in a section at 0x80001000
    // becomes 0x234. Absolute ones keep the full address.
    uint32_t base = 0;
    if (section_index != section_absolute) {
        if (section_index >= reference_sections.size()) {
            return false;
        }
        base = reference_sections[section_index].vram;
    }
    // The first symbol of a name keeps the lookup; a duplicate is still appended to the list.
    reference_symbols_by_name.try_emplace(name,
                                          SymbolReference{section_index, reference_symbols.size()});
    reference_symbols.push_back(ReferenceSymbol{name, section_index, vram - base, is_function});
    return true;
}

void Context::add_import_symbol(const std::string& name, size_t dependency_index) {
    import_symbol_indices[dependency_index][name] = import_symbols.size();
    import_symbols.push_back(ImportSymbol{{name, section_import, 0, true}, dependency_index});
}

bool Context::add_dependency_event(const std::string& name, size_t dependency_index,
                                   size_t& dependency_event_index) {
    if (dependency_index >= dependencies_by_name.size()) {
        return false;
    }
    auto& events = dependency_event_indices[dependency_index];
    // A repeated name yields the index it got the first time.
    auto [it, inserted] = events.try_emplace(name, dependency_events.size());
    if (inserted) {
        dependency_events.push_back(DependencyEvent{dependency_index, name});
    }
    dependency_event_index = it->second;
    return true;
}

bool Context::add_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back(Callback{function_index, dependency_event_index});
    return true;
}

void Context::add_event_symbol(const std::string& name) {
    // Plain assignment, so an event takes its name over from an earlier reference symbol.
    reference_symbols_by_name[name] = SymbolReference{section_event, event_symbols.size()};
    event_symbols.push_back(EventSymbol{{name, section_event, 0, true}});
}

bool Context::import_reference_context(const Context& reference_context) {
    // Sections come first, since add_reference_symbol checks indices against them.
    reference_sections.resize(reference_context.sections.size());
    for (size_t i = 0; i < reference_context.sections.size(); i++) {
        const Section& section = reference_context.sections[i];
        reference_sections[i] =
            ReferenceSection{section.rom, section.vram, section.size, section.relocatable};
    }
    reference_symbols.reserve(reference_context.functions.size());
    for (const Function& func : reference_context.functions) {
        if (!add_reference_symbol(func.name, func.section_index, func.vram, true)) {
            return false;
        }
    }
    return true;
}

} // namespace Crucible
