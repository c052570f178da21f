// Writes the opcode-name table of the SPIR-V grammar as C++ switch cases:
//   opcode_names <spirv.core.grammar.json> <output>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: opcode_names <grammar.json> <output>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input) {
        std::fprintf(stderr, "opcode_names: cannot read %s\n", argv[1]);
        return 1;
    }
    std::map<unsigned, std::string> names;
    try {
        const nlohmann::json grammar = nlohmann::json::parse(input);
        for (const nlohmann::json &instruction : grammar.at("instructions")) {
            // Aliases share an opcode: the first name listed is the standard's own.
            names.emplace(instruction.at("opcode").get<unsigned>(), instruction.at("opname").get<std::string>());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcode_names: %s: %s\n", argv[1], e.what());
        return 1;
    }
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream output(temporary);
        output << "// Generated from the SPIR-V grammar; do not edit.\n";
        for (const auto &[opcode, name] : names) output << "case " << opcode << ": return \"" << name << "\";\n";
        if (!output) {
            std::fprintf(stderr, "opcode_names: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "opcode_names: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
