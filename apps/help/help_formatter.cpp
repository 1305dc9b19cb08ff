/*
 * Builds a command's help text from CLI11's own definitions, so that the parser and its help
 * cannot disagree. Each option becomes a label and a description, gathered into Items, which sets
 * the two in columns and wraps the descriptions through wrap_text. make_help puts together the
 * whole page; make_expanded gives one command in full and is used for each command when all help
 * is asked for. Nothing is kept between calls but a compiled pattern: each page is worked out anew
 * from the const definitions.
 */
#include "apps/help/help_formatter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string_view>

namespace {

constexpr std::size_t kIndent = 2;
// A label longer than this has its description on the next line, at the column of
// the others (which help2man takes as the same item).
constexpr std::size_t kWidestLabel = 22;

// The names CLI11 gives a value by its C++ type, when the option gives none.
bool generic_type(const std::string& name) {
    static constexpr std::array<std::string_view, 8> kGeneric{"", "TEXT", "INT", "UINT", "FLOAT", "NUMBER", "BOOLEAN", "CHAR"};
    // A name starting with '[' is a composite made up from C++ types, which tells a user as little
    // as "TEXT" does.
    return std::find(kGeneric.begin(), kGeneric.end(), name) != kGeneric.end() || name.starts_with('[');
}

bool numeric_type(const std::string& name) { return name == "INT" || name == "UINT" || name == "FLOAT" || name == "NUMBER"; }

// A validator that names the value it takes ("S", "SPEED"): one word in capitals.
bool value_name(const std::string& text) {
    // all_of is true of an empty string, so that is ruled out first. The character is taken as
    // unsigned because isupper and isdigit are undefined for negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isupper(c) || std::isdigit(c) || c == '_';
    });
}

// n separators give n + 1 parts, empty ones included, so an empty text gives one empty part.
// wrap_text relies on this to keep blank lines.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        // Must return before start moves: npos + 1 wraps round to 0 and the loop would begin
        // again. The substr above copes with npos, as it cuts its length to what is left.
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// An option's type name and what each of its checks says of the value, apart: the
// parser gives them joined by ':', which a type name ("W:H") may hold too.
struct ValueWords {
    std::string type;
    std::vector<std::string> checks;
};

ValueWords value_words(const CLI::Option& option) {
    ValueWords words{option.get_type_name(), {}};
    // PORT: CLI11 2.1 lends an option's checks only through a non-const call, which
    // changes nothing, and says there are no more by throwing.
    auto& checked = const_cast<CLI::Option&>(option);
    for (int i = 0;; ++i) {
        const CLI::Validator* check = nullptr;
        try {
            check = checked.get_validator(i);
        } catch (const CLI::OptionNotFound&) {
            break;
        }
        if (const std::string said = check->get_description(); !said.empty()) words.checks.push_back(said);
    }
    // The checks are rebuilt as the parser joined them, in the same order, and cut from the end
    // only when they match exactly: "INT:INT in [1 - 16]" leaves "INT", while a "W:H" without
    // checks keeps its colon. Searching for the first ':' would break the latter.
    std::string suffix;
    for (const std::string& said : words.checks) suffix += ':' + said;
    if (words.type.ends_with(suffix)) words.type.resize(words.type.size() - suffix.size());
    return words;
}

// CLI11 marks an unlimited count of values with this large maximum; an option that takes a small
// fixed number does not count as many.
bool many_values(const CLI::Option& option) { return option.get_expected_max() >= CLI::detail::expected_max_vector_size; }

std::vector<const CLI::App*> commands_of(const CLI::App* app) {
    // A subcommand without a name is how CLI11 holds an option group, which is no command a user
    // can type.
    return app->get_subcommands([](const CLI::App* sub) { return !sub->get_disabled() && !sub->get_name().empty(); });
}

// The names of options, as "--a", "--a or --b", "--a, --b or --c", those the
// text already names left out; sorted, as the parser keeps them in no order.
std::string option_names(const std::set<CLI::Option*>& options, const std::string& text) {
    std::vector<std::string> names;
    for (const CLI::Option* option : options) {
        const std::string name = option->get_name(false, false);
        if (text.find(name) == std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return out;
}

}  // namespace

// Fills lines greedily, counting bytes. Runs of spaces shrink to one, since the empty parts that
// split gives are passed over, and a blank line in text comes out as indent alone. No newline is
// added at the end; callers add their own.
std::string wrap_text(const std::string& text, std::size_t indent, std::size_t first_column, std::size_t width) {
    std::string out;
    std::size_t column = first_column;
    bool line_start = true;
    const std::vector<std::string> lines = split(text, '\n');
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_start = true;
        }
        for (const std::string& word : split(lines[l], ' ')) {
            if (word.empty()) continue;
            // The 1 is the space before the word. At column 78 of 80 a one-letter word still fits
            // (78 + 1 + 1 = 80) and a two-letter one moves down. The first word of a line is never
            // moved, so one wider than the line runs over the edge instead of leaving an empty
            // line.
            if (!line_start && column + 1 + word.size() > width) {
                out += '\n' + std::string(indent, ' ');
                column = indent;
                line_start = true;
            }
            if (!line_start) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
            line_start = false;
        }
    }
    return out;
}

// The first source that gives a label wins: the option's own text, a set of choices, a telling
// type name, a check in capitals, "N" for a number, and last the option's name. Thus an INT with a
// range of 1 to 16 passes every earlier step and becomes "N".
std::string HelpFormatter::value_label(const CLI::Option& option) {
    if (option.get_type_size() == 0 || option.get_type_name().empty()) return {};  // a flag
    // Returned as it is: an option text gets no "..." even when the option takes many values.
    if (!option.get_option_text().empty()) return option.get_option_text();
    // The type's name, then what each validator says of the value it takes.
    const ValueWords words = value_words(option);
    const std::string& type = words.type;
    const std::vector<std::string>& parts = words.checks;
    std::string label;
    for (const std::string& part : parts) {
        // A set of choices describes itself as "{vga,ega}", which becomes "vga|ega". The size test
        // passes over an empty "{}".
        if (label.empty() && part.size() > 2 && part.front() == '{' && part.back() == '}') {
            label = part.substr(1, part.size() - 2);
            std::replace(label.begin(), label.end(), ',', '|');
        }
    }
    if (label.empty() && !generic_type(type)) label = type;
    for (const std::string& part : parts) {
        if (label.empty() && value_name(part)) label = part;
    }
    if (label.empty() && numeric_type(type)) label = "N";
    if (label.empty()) {
        // A text the option does not name: called after the option itself.
        std::string name = option.get_lnames().empty() ? option.get_name() : option.get_lnames().front();
        // A long name such as "dry-run" becomes "DRY_RUN".
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
            return c == '-' ? '_' : static_cast<char>(std::toupper(c));
        });
        label = name.empty() ? "VALUE" : name;
    }
    return many_values(option) ? label + "..." : label;
}

std::string HelpFormatter::item_label(const CLI::Option& option) {
    if (option.get_positional()) return option.get_name(true, false) + (many_values(option) ? "..." : "");
    std::string names;
    for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    const std::string value = value_label(option);
    return value.empty() ? names : names + " " + value;
}

std::string HelpFormatter::item_text(const CLI::Option& option) {
    std::string text = option.get_description();
    // What the parser's checks hold the value to, in words: "1 to 16" of a range.
    static const std::regex kRange(R"( in \[(\S+) - (\S+)\]$)");
    for (const std::string& said : value_words(option).checks) {
        std::smatch range;
        // Checks that are not ranges add nothing here; choices already show in the label.
        if (!std::regex_search(said, range, kRange)) continue;
        const std::string bounds = range[1].str() + " to " + range[2].str();
        if (text.find(bounds) == std::string::npos) text += "; " + bounds;
    }
    // Names the description already mentions are left out, so "With --record: ..." gets no "; only
    // with --record". The excluded options are looked up after this clause is added, so a name
    // given here is not given again there.
    if (const std::string needs = option_names(option.get_needs(), text); !needs.empty()) text += "; only with " + needs;
    if (const std::string excludes = option_names(option.get_excludes(), text); !excludes.empty()) {
        text += "; not with " + excludes;
    }
    return text;
}

// The sole place that fills both lists from an option. Whoever appends to them directly must keep
// them the same length, as text() pairs them by index.
void HelpFormatter::Items::add(const CLI::Option& option) {
    labels.push_back(item_label(option));
    texts.push_back(item_text(option));
}

std::string HelpFormatter::Items::text() const {
    std::size_t widest = 0;
    // Labels count for at most kWidestLabel, so one long label cannot push every description to
    // the right. The column is therefore 26 at most (2 + 22 + 2).
    for (const std::string& label : labels) widest = std::max(widest, std::min(label.size(), kWidestLabel));
    const std::size_t column = kIndent + widest + 2;
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::string line = std::string(kIndent, ' ') + labels[i];
        if (texts[i].empty()) {
            out += line + '\n';
            continue;
        }
        // With the column at 26, a label of 22 fits beside its description (2 + 22 + 2 = 26) and
        // one of 23 takes a line of its own. The cleared line is then padded to the column, so the
        // description still lines up.
        if (line.size() + 2 > column) {
            out += line + '\n';
            line.clear();
        }
        line.resize(column, ' ');
        out += line + wrap_text(texts[i], column, column) + '\n';
    }
    return out;
}

HelpFormatter::Items HelpFormatter::arguments_of(const CLI::App* app) {
    Items items;
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        // An empty group is CLI11's mark for a hidden option.
        if (!option->get_group().empty()) items.add(*option);
    }
    return items;
}

HelpFormatter::Items HelpFormatter::options_of(const CLI::App* app, const std::string& group, bool with_help) {
    Items items;
    for (const CLI::Option* option : app->get_options([&](const CLI::Option* o) { return o->get_group() == group; })) {
        const bool help = option == app->get_help_ptr() || option == app->get_help_all_ptr();
        // Positional arguments can share a group with options but are listed by arguments_of, so
        // they are kept out here.
        if (option->nonpositional() && (with_help || !help)) items.add(*option);
    }
    return items;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string line = "Usage: " + name;
    if (!app->get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty()) line += " [OPTIONS]";
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        line += " " + make_option_usage(option);
    }
    // Brackets show that the command may be left out, which holds when the parser requires none.
    if (!commands_of(app).empty()) line += app->get_require_subcommand_min() > 0 ? " COMMAND" : " [COMMAND]";
    return line + '\n';
}

std::string HelpFormatter::make_expanded(const CLI::App* command) const {
    const CLI::App* parent = command->get_parent();
    // make_usage is virtual, so a subclass's changes show here too. The two lines below count on
    // its form, a first word "Usage:" and a newline at the end: "Usage: tool play FILE\n" becomes
    // "tool play FILE", ready for the colon of a heading.
    std::string usage = make_usage(command, (parent != nullptr ? parent->get_name() + " " : "") + command->get_name());
    usage = usage.substr(usage.find(' ') + 1);
    usage.pop_back();
    std::string out = usage + ":\n";
    if (!command->get_description().empty()) {
        out += std::string(kIndent, ' ') + wrap_text(command->get_description(), kIndent, kIndent) + '\n';
    }
    // Arguments and the options of all visible groups go into one Items, so they share one
    // description column and have no group headings. The help flags are left out, so that they are
    // not repeated under every command.
    Items items = arguments_of(command);
    for (const std::string& group : command->get_groups()) {
        if (group.empty()) continue;  // hidden
        const Items options = options_of(command, group, false);
        items.labels.insert(items.labels.end(), options.labels.begin(), options.labels.end());
        items.texts.insert(items.texts.end(), options.texts.begin(), options.texts.end());
    }
    if (!items.labels.empty()) out += '\n' + items.text();
    return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string out = make_usage(app, name);
    if (!app->get_description().empty()) out += '\n' + wrap_text(app->get_description(), 0, 0) + '\n';
    for (const std::string& group : app->get_groups()) {
        if (group.empty()) continue;  // hidden
        // Each group is laid out by itself, so its column depends on its own labels. A group with
        // nothing but positional arguments gives no heading.
        const Items options = options_of(app, group, true);
        if (!options.labels.empty()) out += '\n' + group + ":\n" + options.text();
    }
    if (const Items arguments = arguments_of(app); !arguments.labels.empty()) out += "\nArguments:\n" + arguments.text();
    const std::vector<const CLI::App*> commands = commands_of(app);
    if (!commands.empty() && mode == CLI::AppFormatMode::All) {
        for (const CLI::App* command : commands) out += '\n' + make_expanded(command);
    } else if (!commands.empty()) {
        // Filled by hand, since commands are not options; the name and the description are pushed
        // in pairs to keep the lists in step.
        Items list;
        for (const CLI::App* command : commands) {
            list.labels.push_back(command->get_name());
            list.texts.push_back(command->get_description());
        }
        out += "\nCommands:\n" + list.text();
    }
    if (!app->get_footer().empty()) out += '\n' + wrap_text(app->get_footer(), 0, 0) + '\n';
    return out;
}
