// The live generator's construction and finished output: code, jump tables, patched call slots,
// and the shim functions.

#include <cstring>

#include "live/executable_memory.hpp"
#include "live/generation.hpp"

namespace Crucible {

// Turns a finished emission into executable code and manages that code afterwards. The generator
// starts with an empty label and call summary slot for each function, and finish adds the error
// stubs, generates the block and only then converts labels into addresses. The resulting output
// owns the code together with the strings and tables handed over with it, and its call slots can
// be pointed at their targets later. ShimFunction builds and owns a small block of its own in the
// same way.
LiveGenerator::LiveGenerator(size_t num_functions, const LiveGeneratorInputs& inputs)
    : inputs(inputs), compiler(live::make_host_emitter()), context(std::make_unique<LiveGeneratorContext>()) {
    context->func_labels.resize(num_functions);
    context->call_summaries.resize(num_functions);
}

LiveGenerator::~LiveGenerator() = default;

// Can succeed once only, as success gives up the emitter. `good` is set at the very end, so each
// early return leaves it unset, and callers must check it before using the output.
LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    if (errored || compiler == nullptr) {
        return output;
    }
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    // A call between functions of this build needs a bound label as its target; one that was never
    // emitted makes the whole build fail.
    for (size_t index : c.inner_calls) {
        if (!c.func_labels[index] || !e.is_bound(*c.func_labels[index])) {
            return output;
        }
    }
    // The handler is asked for only when some stub will call it, so a build without such stubs
    // does not depend on it.
    const void* report = c.switch_error_jumps.empty() ? nullptr : required(inputs.switch_error, errored);
    if (errored) {
        return output;
    }
    e.cache_context_words({}, {}, {});
    std::vector<std::unique_ptr<char[]>> string_literals;
    for (const LiveGeneratorContext::SwitchErrorJump& jump : c.switch_error_jumps) {
        // The emitted code contains the address of this copy, so it must live as long as the code.
        // Moving the unique_ptr into the output keeps the characters where they are. The extra
        // byte holds the terminator.
        auto name = std::make_unique<char[]>(jump.function_name.size() + 1);
        std::memcpy(name.get(), jump.function_name.c_str(), jump.function_name.size() + 1);
        // The stub runs inside the frame of the function that jumped to it.
        e.bind(jump.stub);
        e.call(report, {Opnd::imm(reinterpret_cast<intptr_t>(name.get())), Opnd::imm(jump.instr_vram),
                        Opnd::imm(jump.table_vram)});
        e.leave();
        string_literals.push_back(std::move(name));
    }
    c.switch_error_jumps.clear();

    live::CodeBlock block;
    // All stubs have to be emitted before this point, and label addresses are taken only after it.
    if (e.failed() || !e.generate(block)) {
        return output;
    }
    live::register_unwind_info(block, e.frame_description());
    output.code = block.rx;
    output.code_size = block.size;
    output.executable_offset = block.executable_offset();
    output.string_literals = std::move(string_literals);

    output.functions.reserve(c.func_labels.size());
    // Functions without a bound label get a null entry, so that positions still match the function
    // indices.
    for (const std::optional<LabelId>& label : c.func_labels) {
        output.functions.push_back(label && e.is_bound(*label) ? reinterpret_cast<kiln_func_t>(e.label_address(*label))
                                                               : nullptr);
    }
    c.func_labels.clear();
    for (const auto& [details, slot] : c.reference_symbol_jumps) {
        output.reference_symbol_jumps.emplace_back(details, reinterpret_cast<void*>(e.label_address(slot)));
    }
    output.import_jumps_by_index.reserve(c.import_jumps.size());
    for (const auto& [index, slot] : c.import_jumps) {
        output.import_jumps_by_index.emplace(index, reinterpret_cast<void*>(e.label_address(slot)));
    }
    c.reference_symbol_jumps.clear();
    c.import_jumps.clear();
    // Tables were set aside as labels because no addresses existed yet. Entry i receives the
    // address of label i.
    for (auto& [labels, addresses] : c.unlinked_jump_tables) {
        for (size_t i = 0; i < labels.size(); i++) {
            addresses[i] = reinterpret_cast<void*>(e.label_address(labels[i]));
        }
        output.jump_tables.push_back(std::move(addresses));
    }
    c.unlinked_jump_tables.clear();
    output.call_caches = std::move(c.call_caches);
    // The emitter has to last until here, since it resolves every label above.
    compiler.reset();
    errored = false;
    output.good = true;
    return output;
}

LiveGeneratorOutput::~LiveGeneratorOutput() {
    live::free_code(code);
}

// Code ownership passes to the new object and the source is left with null, so the block is freed
// once. executable_offset travels with the code because later slot writes need it.
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept
    : good(std::exchange(other.good, false)),
      string_literals(std::move(other.string_literals)),
      jump_tables(std::move(other.jump_tables)),
      call_caches(std::move(other.call_caches)),
      code(std::exchange(other.code, nullptr)),
      code_size(std::exchange(other.code_size, 0)),
      functions(std::move(other.functions)),
      reference_symbol_jumps(std::move(other.reference_symbol_jumps)),
      import_jumps_by_index(std::move(other.import_jumps_by_index)),
      executable_offset(std::exchange(other.executable_offset, 0)) {
    // A moved-from standard container may be left with unspecified contents, so these are emptied
    // explicitly.
    other.string_literals.clear();
    other.jump_tables.clear();
    other.call_caches.clear();
    other.functions.clear();
    other.reference_symbol_jumps.clear();
    other.import_jumps_by_index.clear();
}

// Frees the current code through the destructor and builds the object again in place. The self
// check keeps it from destroying its own source, and the noexcept constructor means that it cannot
// stay destroyed.
LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this != &other) {
        this->~LiveGeneratorOutput();
        new (this) LiveGeneratorOutput(std::move(other));
    }
    return *this;
}

size_t LiveGeneratorOutput::num_reference_symbol_jumps() const {
    return reference_symbol_jumps.size();
}

// The index is not checked and must be below num_reference_symbol_jumps().
ReferenceJumpDetails LiveGeneratorOutput::get_reference_symbol_jump_details(size_t index) const {
    return reference_symbol_jumps[index].first;
}

// Overwrites the call slot in the generated code, so a later call for the same index replaces the
// target.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t index, kiln_func_t function) {
    live::write_code_pointer(reference_symbol_jumps[index].second, executable_offset, address_of(function));
}

// One import may be called from several places, each with its own slot, and all are set. An index
// without slots changes nothing.
void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, kiln_func_t function) {
    auto [begin, end] = import_jumps_by_index.equal_range(import_index);
    for (auto it = begin; it != end; ++it) {
        live::write_code_pointer(it->second, executable_offset, address_of(function));
    }
}

void* live_code_writable_address(const void* executable_address, size_t size) {
    return live::writable_address(executable_address, size);
}

// Makes a function that jumps on to the target with `value` as an additional argument, so one
// target can serve many shims. `code` and `func` are assigned only if generation succeeds.
ShimFunction::ShimFunction(ShimTarget function, size_t value) {
    auto emitter = live::make_host_emitter();
    LabelId entry = emitter->new_label();
    emitter->bind(entry);
    emitter->tail_call_with_extra_argument(address_of(function), static_cast<int64_t>(value));
    live::CodeBlock block;
    if (emitter->generate(block)) {
        code = block.rx;
        func = reinterpret_cast<kiln_func_t>(emitter->label_address(entry));
    }
}

// Copies of `func` held elsewhere must not be called after this, as their code is gone.
ShimFunction::~ShimFunction() {
    live::free_code(code);
    code = nullptr;
    func = nullptr;
}

} // namespace Crucible
