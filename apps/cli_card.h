// --card MODEL, as kolbrand and sbplay take it: the card whose analogue stage the
// sound is heard through.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "pc/card/card_model.h"

inline CLI::Option* add_card_option(CLI::App& app, std::string& card) {
    std::vector<std::string> names;
    std::string help = "The card whose output stage the sound goes through (default " + card + "):";
    for (const pc::CardModel model : pc::card_models()) {
        names.emplace_back(pc::card_model_name(model));
        help += "\n  " + names.back() + ": " + std::string(pc::card_model_summary(model));
    }
    return app.add_option("--card", card, help)->type_name("MODEL")->check(CLI::IsMember(names));
}
