/*
 * Routes the current tab to its page and supplies the pieces pages share: a header followed by an
 * optional toolbar, the card frame filled with the palette's surface colour, and muted note lines.
 */
#include "app/pages_ui.h"

#include "app/files/files_ui.h"
#include "app/settings_ui.h"
#include "widgets/surfaces.h"

namespace mireloft::app {

void pages_ui(ClientApp& app) {
  switch (app.tab) {
    case Tab::Files:
      files_page_ui(app);
      break;
    case Tab::Settings:
      settings_branch_ui(app);
      break;
    default:
      page_header(app.strings->tab_downloads, "");
      break;
  }
}

void page_header_row(std::string_view title, std::string_view subtitle, const std::function<void()>& toolbar) {
  page_header(title, subtitle);
  // An empty std::function is skipped, so a page without a toolbar can pass an empty one.
  if (toolbar) toolbar();
}

FrameStyle card_frame(const Palette& palette, bool) {
  FrameStyle s;
  s.fill = palette.surface;
  return s;
}

// Drawn at size 12.5 in the palette's muted text colour.
void note_line(std::string_view text, const Palette& palette) { label(text, FontRef{12.5f}, palette.text_muted); }

}  // namespace mireloft::app
