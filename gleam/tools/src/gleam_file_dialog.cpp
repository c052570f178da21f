/*
 * Shows file dialogs by running zenity. Each public getter builds its argument list, with one
 * filter argument per file type where files are chosen, and passes it to runDialog, which returns
 * once zenity has answered. openCount is above zero for as long as any of these calls is running.
 */
#include "gleam_file_dialog.hpp"

#include "hostos/zenity.hpp"

namespace Gleam {

std::atomic<uint32_t> FileDialog::openCount{0};

namespace {

// "--file-filter=JSON | *.json *.txt": zenity's form of one type entry. Blanks around the commas
// are dropped; an entry with no extension admits everything.
std::string filterArgument(const FileFilter &filter) {
    std::string patterns;
    size_t start = 0;
    // The comparison includes the end so that the last entry is handled too. "json, txt" (9
    // characters) gives "json" from 0 and "txt" from 5, then start becomes 10 and the loop ends
    // with "*.json *.txt".
    while (start <= filter.extensionList.size()) {
        size_t end = filter.extensionList.find(',', start);
        if (end == std::string::npos) {
            end = filter.extensionList.size();
        }
        std::string extension = filter.extensionList.substr(start, end - start);
        const size_t first = extension.find_first_not_of(' ');
        const size_t last = extension.find_last_not_of(' ');
        // An entry of blanks alone has no first character to cut from; substr would throw on npos,
        // so it becomes empty and is skipped.
        extension = (first == std::string::npos) ? std::string() : extension.substr(first, last - first + 1);
        if (!extension.empty()) {
            patterns += patterns.empty() ? "" : " ";
            patterns += "*." + extension;
        }
        start = end + 1;
    }
    return "--file-filter=" + filter.label + " | " + (patterns.empty() ? "*" : patterns);
}

void addFilters(std::vector<std::string> &arguments, const std::vector<FileFilter> &filters) {
    for (const FileFilter &filter : filters) {
        arguments.push_back(filterArgument(filter));
    }
}

std::string runDialog(const std::vector<std::string> &arguments) {
    // Counted, not flagged: another dialog may still run when this one ends.
    struct Counted {
        Counted() { FileDialog::openCount.fetch_add(1, std::memory_order_acq_rel); }
        // Being a destructor, this lowers the count even if run throws.
        ~Counted() { FileDialog::openCount.fetch_sub(1, std::memory_order_acq_rel); }
    } counted;
    const hostos::zenity::Answer answer = hostos::zenity::run(arguments);
    // Every outcome but Chosen gives an empty string, so callers cannot tell a cancelled dialog
    // from a failed one.
    return answer.outcome == hostos::zenity::Outcome::Chosen ? answer.path : std::string();
}

std::vector<std::string> directoryArguments() {
    return {"--file-selection", "--directory"};
}

std::vector<std::string> openArguments(const std::vector<FileFilter> &filters) {
    std::vector<std::string> arguments = {"--file-selection"};
    addFilters(arguments, filters);
    return arguments;
}

std::vector<std::string> saveArguments(const std::vector<FileFilter> &filters) {
    std::vector<std::string> arguments = {"--file-selection", "--save", "--confirm-overwrite"};
    addFilters(arguments, filters);
    return arguments;
}

} // namespace

void FileDialog::initialize() {}

void FileDialog::finish() {}

std::string FileDialog::getDirectoryPath() {
    return runDialog(directoryArguments());
}

std::string FileDialog::getOpenFilename(const std::vector<FileFilter> &filters) {
    return runDialog(openArguments(filters));
}

std::string FileDialog::getSaveFilename(const std::vector<FileFilter> &filters) {
    return runDialog(saveArguments(filters));
}

} // namespace Gleam
