// SPDX-License-Identifier: GPL-3.0-or-later
#include "channel_choice.h"

#include "format_common.h"

#include <charconv>
#include <string_view>

namespace {

// Finds the one channel a user means among the names a file holds, and words the refusal when
// there is none or more than one. A lookup ends either in a 0-based index or in a thrown
// RecordingError that carries a ChannelRefusal: the reason, what was asked and the whole list. The
// text is made from that data only later, with the option words the caller supplies, so the lookup
// itself needs to know no option names.
std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only the ASCII letters are folded, whatever the locale; other bytes, such as those of
        // UTF-8 letters, must be equal as they stand.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

const std::string& wordFor(ChannelChoice choice, const ChoiceWords& words) {
    switch (choice) {
    case ChannelChoice::Column:
        return words.column;
    case ChannelChoice::TimeColumn:
        return words.timeColumn;
    case ChannelChoice::Channel:
        break;
    }
    return words.channel;
}

} // namespace

// Copies everything the message needs out of `list`, so the exception stays valid after the list
// is gone.
void refuseChannel(ChannelRefusal::Reason reason, const std::string& asked, const ChannelList& list,
                   bool commasMayBeDecimal) {
    ChannelRefusal r;
    r.reason = reason;
    r.choice = list.choice;
    r.fileWords = list.fileWords;
    r.kind = list.kind;
    r.names = list.names;
    r.asked = asked;
    r.commasMayBeDecimal = commasMayBeDecimal;
    throw RecordingError(r);
}

std::string channelRefusalText(const ChannelRefusal& r, const ChoiceWords& words) {
    const std::string& word = wordFor(r.choice, words);
    // Without an option word the phrase vanishes, so the sentences below read the same with or
    // without it.
    const std::string with = word.empty() ? "" : " with " + word;
    const size_t n = r.names.size();
    const std::string what = r.fileWords + " with " + plural(n, r.kind);
    // Cuts the last letter, so `kind` must be a plural that ends in a plain "s" and never empty.
    const std::string one = r.kind.substr(0, r.kind.size() - 1); // "signal"
    switch (r.reason) {
    case ChannelRefusal::Reason::NotChosen: {
        std::string text = "this is " + what + "; choose one" + with + ": " + listChannels(r.names);
        if (r.commasMayBeDecimal)
            text += words.decimalComma.empty()
                        ? " (the commas may be decimal commas)"
                        : " (if the commas are decimal commas, use " + words.decimalComma + ")";
        return text;
    }
    case ChannelRefusal::Reason::NoNumber:
        return "there is no " + one + " " + r.asked + ": this is " + what + " (" +
               listChannels(r.names) + "); " +
               (word.empty() ? std::string("choose") : word + " takes") +
               " a name or a number from 1 to " + std::to_string(n);
    case ChannelRefusal::Reason::NoName:
        return "there is no " + one + " named '" + r.asked + "': this is " + what + ": " +
               listChannels(r.names);
    case ChannelRefusal::Reason::NameTwice:
        return "two " + r.kind + " are named '" + r.asked + "'; choose one by number" + with +
               ": " + listChannels(r.names);
    case ChannelRefusal::Reason::IsTimeColumn:
        return "the " + one + " chosen" + with + " is the time " + one;
    }
    return {};
}

std::string listChannels(const std::vector<std::string>& names) {
    // With 32 names the first 30 are written, followed by ", ... (32 in all)"; with exactly 30
    // nothing is added.
    const size_t shown = names.size() > 30 ? 30 : names.size();
    std::string out;
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            out += ", ";
        // The number is the 1-based one that chooseChannel accepts, so an entry shown for an empty
        // name can be typed back as it is.
        out += names[i].empty() ? std::to_string(i + 1) : names[i];
    }
    if (shown < names.size())
        out += ", ... (" + std::to_string(names.size()) + " in all)";
    return out;
}

size_t chooseChannel(const std::string& choice, const ChannelList& list) {
    const size_t n = list.names.size();
    // No choice is needed for a single channel; for several the user has to decide, as no default
    // is taken.
    if (choice.empty()) {
        if (n == 1)
            return 0;
        if (n == 0)
            throw RecordingError("this is " + list.fileWords + " with no " + list.kind);
        refuseChannel(ChannelRefusal::Reason::NotChosen, choice, list);
    }
    const bool digits = choice.find_first_not_of("0123456789") == std::string::npos;
    // Digits are a position even if a channel bears them as its name: "2" gives index 1.
    if (digits) {
        size_t k = 0;
        const auto [end, ec] = std::from_chars(choice.data(), choice.data() + choice.size(), k);
        // "0", a number above n and one too large for size_t all end in the NoNumber refusal
        // below.
        if (ec == std::errc() && end == choice.data() + choice.size() && k >= 1 && k <= n)
            return k - 1;
        refuseChannel(ChannelRefusal::Reason::NoNumber, choice, list);
    }
    // The exact pass comes first so that "C3" can still be chosen beside "c3". Of several
    // identical names the first is taken here.
    for (size_t i = 0; i < n; ++i)
        if (list.names[i] == choice)
            return i;
    const std::string wanted = trimmed(choice);
    size_t found = n;
    for (size_t i = 0; i < n; ++i)
        if (equalIgnoringCase(trimmed(list.names[i]), wanted)) {
            // The loop runs on after a match to notice a second one: "FP1" asked of "Fp1" and
            // "fp1" is refused, not settled by order. `n` marks that nothing is found yet.
            if (found != n)
                refuseChannel(ChannelRefusal::Reason::NameTwice, choice, list);
            found = i;
        }
    if (found != n)
        return found;
    // refuseChannel does not return, so no index has to follow.
    refuseChannel(ChannelRefusal::Reason::NoName, choice, list);
}
