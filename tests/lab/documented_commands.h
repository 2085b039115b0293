#pragma once

#include <string>
#include <vector>

namespace lab {

// Commands the docs give, so that tests run them as written.

// The indented block that follows the line of `path` (a Markdown file)
// that starts with `marker`, unindented.
std::vector<std::string> markdown_block_after(const std::string& path, const std::string& marker);

// The example (.EX … .EE) after the line of `path` (a manual page) that
// starts with `marker`, groff's escapes \-, \e and \& undone.
std::vector<std::string> manual_example_after(const std::string& path, const std::string& marker);

// The same for every line that starts with `marker`: the blocks, or the
// examples, one after the other, for a command list the docs split in steps.
std::vector<std::string> markdown_blocks_after(const std::string& path, const std::string& marker);
std::vector<std::string> manual_examples_after(const std::string& path, const std::string& marker);

}  // namespace lab
