/*
 * Finds text values by local name, ignoring namespaces, either among the direct children of a
 * parsed element or in a single event pass over a whole answer. For the pass, a handler keeps one
 * stack entry per open element, noting which wanted name it matched, so that character data goes
 * to the right result. Results keep the order of the wanted names and stay empty where nothing
 * matched. The shorter forms of the lookup all end in the one that takes a text limit.
 */
#include "upnp/xml_lookup.h"

#include <algorithm>
#include <utility>

namespace upnp {

std::string local_name(std::string_view tag) {
    const auto brace = tag.rfind('}');
    return std::string(brace == std::string_view::npos ? tag : tag.substr(brace + 1));
}

std::string child_text(const Element& element, std::string_view name) {
    for (const Element& child : element.children())
        if (local_name(child.tag()) == name)
            return child.text();
    return {};
}

namespace {

// Collects, in one pass, the text of the first element with each wanted local name.
class FirstTexts : public XmlHandler {
  public:
    FirstTexts(const std::vector<std::string_view>& wanted, std::size_t max_text)
        : wanted_(wanted), max_text_(max_text), found_(wanted.size(), false),
          texts_(wanted.size()) {}

    void start_element(const char* name, const char**) override {
        // Ends the parent's text at its first child: in "<a>x<b/>y</a>" the value of a is "x".
        if (!open_.empty())
            open_.back().child_seen = true;
        int match = -1;
        if (remaining_ > 0) {
            const std::string_view local = expat_local_name(name);
            // The break gives an element to one slot at most, so a name wanted twice takes its
            // first and second occurrence.
            for (std::size_t i = 0; i < wanted_.size(); ++i)
                if (!found_[i] && wanted_[i] == local) {
                    found_[i] = true;
                    --remaining_;
                    match = static_cast<int>(i);
                    break;
                }
        }
        open_.push_back({match, false});
    }
    void end_element(const char*) override { open_.pop_back(); }
    void character_data(const char* data, int length) override {
        const Open& top = open_.back();
        if (top.match >= 0 && !top.child_seen)
            append_bounded(texts_[static_cast<std::size_t>(top.match)], data,
                           static_cast<std::size_t>(length), max_text_);
    }
    std::vector<std::string> take() { return std::move(texts_); }

  private:
    struct Open {
        int match;
        bool child_seen;
    };
    // Held by reference, so the caller's list has to outlive the pass.
    const std::vector<std::string_view>& wanted_;
    std::size_t max_text_;
    std::vector<bool> found_;
    std::vector<std::string> texts_;
    std::vector<Open> open_;
    // Initialised from wanted_, which therefore has to stay declared before it.
    std::size_t remaining_ = wanted_.size();
};

} // namespace

std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted) {
    return xml_response_values(response, wanted, response.size());
}

std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted,
                                             std::size_t max_text) {
    FirstTexts collector(wanted, std::min(max_text, response.size()));
    // The answer is already decoded text: its own declaration does not change how it is read.
    xml_parse(response, "UTF-8", collector);
    return collector.take();
}

std::string xml_response_value(const std::string& response, std::string_view wanted) {
    return xml_response_values(response, {wanted}).front();
}

} // namespace upnp
