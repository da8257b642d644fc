#include "workspace_changes.h"

#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "snapshot_counts.h"
#include "workspace_store.h"

namespace velmora {
namespace {

using simdjson::dom::array;

// The value as a list, or nothing.
std::optional<array> as_list(const json::Value &value) {
    array list;
    if (value.get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    return list;
}

// A whole number at least 0, or nothing.
std::optional<uint64_t> as_place(const json::Value &value) {
    uint64_t place = 0;
    if (value.is_uint64() && value.get_uint64().get(place) == simdjson::SUCCESS) return place;
    int64_t signed_place = 0;
    if (value.is_int64() && value.get_int64().get(signed_place) == simdjson::SUCCESS && signed_place >= 0)
        return static_cast<uint64_t>(signed_place);
    return std::nullopt;
}

// Racks stand two levels deep in the stored text: root object, "racks" list.
constexpr size_t rack_depth = 2;
constexpr std::string_view racks_line = "\n  \"racks\": ";

struct KeptRack {
    std::string text; // as written at rack_depth
    uint64_t equipment = 0;
};

using Racks = std::vector<std::shared_ptr<const KeptRack>>;

struct Kept {
    std::string base;
    Racks racks;
};

std::mutex kept_mutex;
Kept kept;

std::string new_base_name() {
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = source();
        for (int j = 0; j < 8; ++j, bits >>= 4) name += digits[bits & 15];
    }
    return name;
}

Failure refusal(const std::string &text) { return Failure{"Command save_workspace_changes: " + text}; }

std::shared_ptr<const KeptRack> kept_rack(const json::Value &rack, bool lone_surrogates) {
    return std::make_shared<const KeptRack>(
        KeptRack{json::write_stored_at(rack, rack_depth, lone_surrogates), count_rack_equipment(rack)});
}

// Keeps `racks` under a new base name and answers {"base": that name}; kept_mutex held.
std::string keep(Racks racks) {
    kept = Kept{new_base_name(), std::move(racks)};
    return "{\"base\":\"" + kept.base + "\"}";
}

constexpr std::string_view no_base = "{\"base\":null}";

// The head's stored text with the racks' texts in place of its empty list.
Result<std::string> join_stored_text(const std::string &head_text, const Racks &racks) {
    const std::string empty_list = std::string(racks_line) + "[]";
    size_t at = head_text.find(empty_list);
    if (at == std::string::npos) return refusal("argument head must hold an empty racks list");
    size_t size = head_text.size() + 4;
    for (const auto &rack : racks) size += rack->text.size() + 6;
    std::string text;
    text.reserve(size);
    text.append(head_text, 0, at + racks_line.size());
    if (racks.empty()) {
        text += "[]";
    } else {
        text += '[';
        for (size_t i = 0; i < racks.size(); ++i) {
            text += i == 0 ? "\n    " : ",\n    ";
            text += racks[i]->text;
        }
        text += "\n  ]";
    }
    text.append(head_text, at + empty_list.size());
    return text;
}

} // namespace

Result<std::string> save_workspace_changes(const json::Document &document, const json::Value &args) {
    auto base = json::member(args, "base");
    auto head = json::member(args, "head");
    auto listed = json::member(args, "racks");
    if (!base || !base->is_string()) return refusal("argument base must be a string");
    if (!head || !head->is_object()) return refusal("argument head must be an object");
    auto head_racks = json::member(*head, "racks");
    std::optional<array> empty = head_racks ? as_list(*head_racks) : std::nullopt;
    if (!empty || empty->size() != 0) return refusal("argument head must hold an empty racks list");
    std::optional<array> list = listed ? as_list(*listed) : std::nullopt;
    if (!list) return refusal("argument racks must be a list");
    const bool lone = document.has_lone_surrogates();

    std::lock_guard lock(kept_mutex);
    const bool base_known = !kept.base.empty() && base->get_string().value_unsafe() == kept.base;
    Racks racks;
    uint64_t equipment = 0;
    for (json::Value element : *list) {
        std::shared_ptr<const KeptRack> rack;
        std::optional<array> wrapped = as_list(element);
        if (wrapped && wrapped->size() == 1) {
            rack = kept_rack(*wrapped->begin(), lone);
        } else if (std::optional<uint64_t> place = as_place(element)) {
            if (!base_known) return std::string(no_base);
            if (*place >= kept.racks.size()) return refusal("a rack's place is not in the base");
            rack = kept.racks[static_cast<size_t>(*place)];
        } else {
            return refusal("each of racks must be a place in the base (a whole number) or a list of one rack");
        }
        equipment += rack->equipment;
        racks.push_back(std::move(rack));
    }

    auto text = join_stored_text(json::write_stored(*head, 0, nullptr, lone), racks);
    if (!text) return text.failure();
    SnapshotCounts counts{racks.size(), equipment};
    if (Status saved = save_workspace_text(std::make_shared<const std::string>(std::move(*text)), counts); !saved)
        return saved.failure();
    return keep(std::move(racks));
}

Result<std::string> keep_stored_workspace() {
    std::lock_guard lock(kept_mutex);
    kept = Kept{};
    Result<std::string> answer = std::string(no_base);
    Status read = read_stored_text([&](std::optional<std::string_view> text) {
        if (!text) return;
        auto document = json::parse(*text);
        if (!document) {
            answer = document.failure();
            return;
        }
        auto listed = json::member((*document)->root(), "racks");
        std::optional<array> list = listed ? as_list(*listed) : std::nullopt;
        if (!list) return;
        const bool lone = (*document)->has_lone_surrogates();
        Racks racks;
        for (json::Value value : *list) racks.push_back(kept_rack(value, lone));
        answer = keep(std::move(racks));
    });
    if (!read) return read.failure();
    return answer;
}

void forget_kept_racks() {
    std::lock_guard lock(kept_mutex);
    kept = Kept{};
}

} // namespace velmora
