// The catalogue in use and the lookup of a text in it.
#include "pc/messages.h"

#include <memory>
#include <utility>
#include <vector>

namespace pc {

namespace {

struct Catalogues {
    // Every catalogue ever set stays: a text handed out earlier may still
    // be on its way to the screen.
    std::vector<std::unique_ptr<MessageTable>> all;
    const MessageTable* current = nullptr;
    LanguageLoader loader;
};

Catalogues& catalogues() {
    static Catalogues instance;
    return instance;
}

}  // namespace

void set_messages(MessageTable table) {
    Catalogues& c = catalogues();
    if (table.empty()) {
        c.current = nullptr;
        return;
    }
    c.all.push_back(std::make_unique<MessageTable>(std::move(table)));
    c.current = c.all.back().get();
}

const char* translate(const char* german) {
    const MessageTable* table = catalogues().current;
    if (table == nullptr || german == nullptr || german[0] == '\0') return german;
    const auto it = table->find(std::string_view(german));
    return it != table->end() ? it->second.c_str() : german;
}

void set_language_loader(LanguageLoader loader) { catalogues().loader = std::move(loader); }

bool request_language(std::string_view word) {
    const LanguageLoader& loader = catalogues().loader;
    return loader ? loader(word) : false;
}

}  // namespace pc
