/*
 * One pass over an entry's forms picks the smallest usable one, and the byte count rests on that
 * same choice.
 */
#include "update/delta/fetch_form.h"

#include "net/server_manifest.h"

const FileForm* cheapestForm(const FileEntry& entry, std::string_view baseDigest) {
    const FileForm* best = nullptr;
    // The plain file is the mark to beat: at size 100, forms of 100 and 60 give the 60, and a
    // later 60 does not replace it.
    std::uint64_t bestBytes = entry.size;
    for (const FileForm& form : entry.forms) {
        // The empty digest is ruled out by itself, so a patch with an empty `from` cannot match
        // it.
        const bool usable = form.kind == FileForm::Kind::Compressed || (!baseDigest.empty() && form.from == baseDigest);
        if (usable && form.size < bestBytes) {
            best = &form;
            bestBytes = form.size;
        }
    }
    return best;
}

const FileForm* cheapestForm(const FileEntry& entry, const BaseDigests* bases) {
    if (entry.forms.empty()) return nullptr;
    if (bases) {
        const auto base = bases->find(&entry);
        if (base != bases->end()) return cheapestForm(entry, std::string_view(base->second));
    }
    return cheapestForm(entry, std::string_view());
}

std::uint64_t fetchBytes(const FileEntry& entry, const BaseDigests* bases) {
    const FileForm* form = cheapestForm(entry, bases);
    return form ? form->size : entry.size;
}

std::string formObjectSuffix(const FileForm& form) {
    return form.kind == FileForm::Kind::Patch ? ".patch.part" : ".zst.part";
}
