// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The choice of one channel among those a file holds, and the refusals that list them: as data
// on the RecordingError (ChannelRefusal), in words that name none of the caller's options.

#include "recording_types.h"

#include <string>
#include <vector>

// What a file holds, for the choice of one of its channels.
struct ChannelList {
    // "an EDF file", "a comma-separated file", ...: the words before "with N <kind>".
    std::string fileWords;
    std::string kind; // plural noun: "signals", "columns", "channels"
    // The user's choice this list answers, which the caller names in its own words.
    ChannelChoice choice = ChannelChoice::Channel;
    // One name per channel; an empty name is shown as its number.
    std::vector<std::string> names;
};

// The 0-based index of the channel that `choice` (a name, or a number from 1; "" = the only
// one) names in `list`. A name matches exactly first, then ignoring case and surrounding blanks;
// a string of digits is a number. Throws RecordingError for a file without channels, and with a
// ChannelRefusal (RecordingMissing::Channel) when `choice` is empty and there are several, or when
// it names none of them or two.
size_t chooseChannel(const std::string& choice, const ChannelList& list);

// Throws the RecordingError of a ChannelRefusal for `reason` about the channels of `list`, the
// user having asked for `asked` ("" when nothing was chosen).
[[noreturn]] void refuseChannel(ChannelRefusal::Reason reason, const std::string& asked,
                                const ChannelList& list, bool commasMayBeDecimal = false);

// "Fp1, Fp2, C3" (numbers for empty names), cut after 30 names with ", ... (N in all)".
std::string listChannels(const std::vector<std::string>& names);
