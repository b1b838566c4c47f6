// The plain-text formatting tags of templates and generated texts turned into character
// formatting.
#pragma once

namespace platform {
class TTextControl;
}

namespace tessaro {

// Handles the tags kind by kind ("<BOLD>", "<UNDERLINE>", "<ITALIC>", "<SMALL>" two points
// smaller, "<BIG>" two points larger), each opening tag with the first closing tag after it; both
// tags are removed, an opening tag without a closing one is only removed. Then the logo.
void ApplicaFormattazione(platform::TTextControl& tx);

}  // namespace tessaro
