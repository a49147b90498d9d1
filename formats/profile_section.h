// Rewriting one section of a profile (.ini) text while every other byte of
// it stays as it was: comments, spacing, line ends and the other sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The profile with [section]'s key lines replaced by `lines` (each
// "Key=value", written with the line end the profile uses). Comment lines
// inside the section stay; a missing section is added at the end. The
// section name is matched as the profile reader matches it.
std::string replace_profile_section(std::string_view profile, std::string_view section,
                                    const std::vector<std::string>& lines);

}  // namespace formats
