#include "platform/linux/compositor/bounded_json.h"

#include <vector>

#include "common/utf.h"

namespace foveal::platform::linux_desktop {
namespace {

using json = nlohmann::json;

// The parse's event handler (json::sax_parse takes any type with these
// members). It builds the document as nlohmann's own parser would, but stops
// at the first container past the depth limit (the parse fails there, with
// no more of the text read) and keeps strings to their limit as they come.
class BoundedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Fills `root`, which the caller holds: a document's destruction may
    // allocate, and the builder's own destructor must not.
    explicit BoundedBuilder(json& root) : root_(root) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(cut(std::move(value))) != nullptr; }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t& value) {
        key_ = cut(std::move(value));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    static string_t cut(string_t value) {
        value.resize(common::whole_character_prefix(value, compositor_text_limit).size());
        return value;
    }
    // Where the value went: the root, the open array's end, or the open
    // object's member under the last key.
    json* put(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        json& member = container[key_];
        member = std::move(value);
        return &member;
    }
    bool open(json container) {
        if (open_.size() >= compositor_json_depth_limit) return false;
        json* placed = put(std::move(container));
        open_.push_back(placed);
        return true;
    }
    bool close() {
        if (open_.empty()) return false;
        open_.pop_back();
        return true;
    }

    json& root_;
    // The containers being filled, outermost first: only the innermost
    // grows, so the pointers to those around it stay good.
    std::vector<json*> open_;
    string_t key_;
};

}  // namespace

json parse_bounded_json(std::string_view text) {
    json root;
    BoundedBuilder builder(root);
    if (!json::sax_parse(text, &builder)) return json(json::value_t::discarded);
    return root;
}

}  // namespace foveal::platform::linux_desktop
