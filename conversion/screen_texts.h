#pragma once

// What the run shows: the title and one result line, each drawn as colour runs
// so that the capital letters of a line stand out against the rest.

namespace console {
class TextConsole;
}

namespace conversion {

// Light grey on black, a cleared screen, then the four title lines.
void ShowTitle(console::TextConsole& screen);
void ShowSuccessLine(console::TextConsole& screen);
void ShowNotFoundLine(console::TextConsole& screen);
void ShowCorruptLine(console::TextConsole& screen);
void ShowAlreadyConvertedLine(console::TextConsole& screen);

}  // namespace conversion
