/*
 * Parses the catalog in two passes: `fields` splits the whole answer at commas outside quotes,
 * then `parseCatalog` splits each unquoted entry from its right-hand end. The quotes must be
 * resolved first, because they are what keeps the commas of an entry together. One malformed entry
 * refuses the whole catalog.
 */
#include "catalog.h"

#include <charconv>

#include "text.h"

namespace qv4200 {
namespace {

// The whole text must be digits once spaces are trimmed: "12x", "-1", an empty text and a value
// beyond 64 bits all give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

// The fields of a comma-separated list whose fields may be quoted ("" is a quote
// inside a quoted field). Nothing for an unterminated quote.
std::optional<std::vector<std::string>> fields(std::string_view text) {
    std::vector<std::string> out;
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            out.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (inQuotes) return std::nullopt;
    // The last field has no comma after it. An empty text therefore yields one empty field, not
    // none.
    out.push_back(std::move(field));
    return out;
}

}  // namespace

std::optional<Catalog> parseCatalog(std::string_view text) {
    text = withoutLineEnd(text);
    const auto top = fields(text);
    if (!top || top->size() < 2) return std::nullopt;
    Catalog catalog;
    catalog.used = number((*top)[0]);
    catalog.free = number((*top)[1]);
    if (!catalog.used || !catalog.free) return std::nullopt;
    for (std::size_t i = 2; i < top->size(); ++i) {
        // Inside an entry the name may itself hold commas: the type and the size are
        // the last two fields.
        const std::string& entry = (*top)[i];
        const auto lastComma = entry.rfind(',');
        if (lastComma == std::string::npos) return std::nullopt;
        // For "A,B.TXT,TXT,20" the last comma is at 11 and this one at 7, so the name is
        // "A,B.TXT". When the last comma is at 0, the search finds that same comma and the entry
        // is refused below.
        const auto typeComma = entry.rfind(',', lastComma == 0 ? 0 : lastComma - 1);
        if (typeComma == std::string::npos || typeComma >= lastComma) return std::nullopt;
        CatalogEntry e;
        e.name = entry.substr(0, typeComma);
        e.type = entry.substr(typeComma + 1, lastComma - typeComma - 1);
        // An unreadable size leaves the field empty but keeps the entry, unlike the two totals
        // above.
        e.size = number(std::string_view(entry).substr(lastComma + 1));
        catalog.entries.push_back(std::move(e));
    }
    return catalog;
}

}  // namespace qv4200
