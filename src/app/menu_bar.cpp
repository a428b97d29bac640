// The menu bar's items, layout, input and drawing, and the kit that puts it in front.
#include "app/menu_bar.h"

#include <algorithm>
#include <cctype>

#include "app/ui_text.h"

namespace rv {

namespace {

MenuItem command(int id, int textId) {
    MenuItem m;
    m.id = id;
    m.textId = textId;
    return m;
}
// A default MenuItem has textId -1, which is what MenuItem::separator() tests, so nothing needs
// filling in.
MenuItem separator() { return MenuItem{}; }
MenuItem popup(int textId, std::vector<MenuItem> children) {
    MenuItem m;
    m.textId = textId;
    m.children = std::move(children);
    return m;
}

constexpr Color kBarFill = rgb(240, 240, 240);
constexpr Color kBarLine = rgb(200, 200, 200);
constexpr Color kPopupFill = rgb(250, 250, 250);
constexpr Color kPopupFrame = rgb(160, 160, 160);
constexpr Color kHighlightFill = rgb(204, 232, 255);
constexpr Color kTextColor = rgb(0, 0, 0);
constexpr Color kDisabledText = rgb(160, 160, 160);

// True only on the frame the key goes down, so a held key acts once. The index assumes the letter
// keys follow Key::A in order, and letter must be 'A' to 'Z'; callers check this because a label
// without a mnemonic gives 0.
bool letterPressed(const InputSnapshot& now, const InputSnapshot& before, char letter) {
    const int k = int(Key::A) + (letter - 'A');
    return now.keys[k] && !before.keys[k];
}
bool pressed(const InputSnapshot& now, const InputSnapshot& before, Key k) {
    return now.key(k) && !before.key(k);
}

}  // namespace

std::vector<MenuItem> defaultMenu() {
    return {
        popup(5, {command(kMenuNewProject, 0),
                  popup(1, {command(kMenuLoadSimulation, 2), command(kMenuLoadAnalysis, 3)}),
                  separator(), command(kMenuExit, 4)}),
        popup(11, {command(kMenuHelpParameters, 6), command(kMenuHelpInterface, 7),
                   command(kMenuHelpExamples, 8), separator(), command(kMenuHelpUpdates, 10)}),
    };
}

std::string helpPageName(int commandId, bool japanese) {
    const char* stem = nullptr;
    switch (commandId) {
        case kMenuHelpParameters: stem = "param"; break;
        case kMenuHelpInterface: stem = "display"; break;
        case kMenuHelpExamples: stem = "examples_top"; break;
        case kMenuHelpUpdates: stem = "updates"; break;
        default: return {};
    }
    return std::string(stem) + (japanese ? ".html" : "_en.html");
}

// Drops the first '&' that has a character after it; the next turn of the loop then appends that
// character like any other. For "File (&F)" the marker is met when six characters are already
// copied, so underlineAt is 6 and the mnemonic 'F'. A later '&', or one at the very end, stays in
// the text.
MenuLabel menuLabel(const std::string& text) {
    MenuLabel label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && label.mnemonic == 0) {
            label.underlineAt = label.text.size();
            // The cast keeps bytes above 127, as in Japanese text, from reaching toupper as
            // negative values, for which it is undefined.
            label.mnemonic = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
            continue;
        }
        label.text += text[i];
    }
    return label;
}

MenuBar::MenuBar() : items_(defaultMenu()) {}

MenuItem* MenuBar::find(int commandId) {
    return const_cast<MenuItem*>(static_cast<const MenuBar*>(this)->find(commandId));
}
// Looks at the items of each popup and one level of submenu below them, but not at the titles on
// the bar. Popups nested inside a popup carry id 0, so only real command ids make sense here. The
// pointer is good until reset() replaces items_.
const MenuItem* MenuBar::find(int commandId) const {
    for (const MenuItem& top : items_)
        for (const MenuItem& item : top.children) {
            if (item.id == commandId) return &item;
            for (const MenuItem& sub : item.children)
                if (sub.id == commandId) return &sub;
        }
    return nullptr;
}

// An id that is not in the menu is ignored here, and itemEnabled reports false for it.
void MenuBar::enableItem(int commandId, bool on) {
    if (MenuItem* item = find(commandId)) item->enabled = on;
}
bool MenuBar::itemEnabled(int commandId) const {
    const MenuItem* item = find(commandId);
    return item && item->enabled;
}
// Replacing the items drops all enabled flags set so far; closing as well means no open index
// outlives the list it referred to.
void MenuBar::reset() {
    items_ = defaultMenu();
    close();
}

std::string MenuBar::text(const MenuItem& item) const {
    return menuLabel(uiText(item.textId, japanese_ ? 1 : 0)).text;
}

void MenuBar::close() {
    openTop_ = -1;
    highlight_ = -1;
    subOpen_ = false;
    subHighlight_ = -1;
    popupIndex_ = -1;
}

// Only the state changes here. The item boxes still describe the previous popup until layout()
// runs, so handleInput lays out again after its key and pointer steps. Starting step() from -1
// lands on the first item that is not a separator.
void MenuBar::openPopup(int top, bool highlightFirst) {
    openTop_ = top;
    highlight_ = highlightFirst ? step(items_[top].children, -1, +1) : -1;
    subOpen_ = false;
    subHighlight_ = -1;
    popupIndex_ = -1;
}

// The next item of the list in the direction that is not a separator, wrapping round.
int MenuBar::step(const std::vector<MenuItem>& list, int from, int direction) const {
    const int n = static_cast<int>(list.size());
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        // The second "+ n" keeps the index positive when moving up: from 0 with direction -1 and n
        // = 4, -1 % 4 is -1, then 3. Disabled items are stopped at too. An empty list, or one of
        // separators only, returns from unchanged.
        i = ((i + direction) % n + n) % n;
        if (!list[i].separator()) return i;
    }
    return from;
}

// Returns the command id to run, or 0 when nothing was chosen. Separators and disabled items leave
// the menu as it is, a popup item opens its submenu, and a command closes the whole menu before
// its id is handed back, so the handler runs with the menu already closed.
int MenuBar::activate(const MenuItem& item, bool fromSub) {
    if (item.separator() || !item.enabled) return 0;
    if (item.popup() && !fromSub) {
        subOpen_ = true;
        // The item arrives by reference without its index, so the index is taken from highlight_;
        // key and hover handling put the highlight on the item first.
        popupIndex_ = highlight_;
        subHighlight_ = step(item.children, -1, +1);
        return 0;
    }
    const int id = item.id;
    close();
    return id;
}

// Everything scales with the font size. At 16 the bar is 24 high, titles start at x = 8 and each
// is its text width plus 16; popup rows are 24 high, separators 8, and a popup is its widest text
// plus 48.
void MenuBar::layout(Kit& kit) {
    const int f = fontSize_;
    const int h = barHeight(f);
    topBoxes_.clear();
    int x = f / 2;
    for (const MenuItem& top : items_) {
        const int w = kit.textWidth(text(top), font_) + f;
        topBoxes_.push_back({x, 0, x + w, h});
        x += w;
    }
    auto column = [&](const std::vector<MenuItem>& list, int x0, int y0, std::vector<Box>& out) {
        out.clear();
        int width = 0;
        for (const MenuItem& item : list)
            if (!item.separator()) width = std::max(width, kit.textWidth(text(item), font_));
        width += 3 * f;
        int y = y0 + f / 4;
        for (const MenuItem& item : list) {
            const int ih = item.separator() ? f / 2 : f + f / 2;
            // Separators get a box as well, so that box i always belongs to item i; hit testing
            // and drawing both index the two lists together.
            out.push_back({x0, y, x0 + width, y + ih});
            y += ih;
        }
    };
    itemBoxes_.clear();
    subBoxes_.clear();
    if (openTop_ >= 0) {
        column(openItems(), topBoxes_[openTop_].x0, h, itemBoxes_);
        // The submenu hangs on its parent's box, so the popup's column has to be laid out first.
        // Taking off f / 4 cancels the padding column() adds, which puts the first submenu row
        // level with the parent row.
        if (subOpen_ && popupIndex_ >= 0)
            column(openItems()[popupIndex_].children, itemBoxes_[popupIndex_].x1,
                   itemBoxes_[popupIndex_].y0 - f / 4, subBoxes_);
    }
}

// Works in the order layout, keys, layout, pointer, layout, so that each step tests boxes matching
// the state the previous one left. Returns the chosen command id or 0, and settles capturing_
// last, from the final state.
int MenuBar::handleInput(Kit& kit, const InputSnapshot& now, const InputSnapshot& before) {
    layout(kit);
    // Remembered because the key or click that closes the menu must still count as the menu's own
    // on this frame.
    const bool wasOpen = open();
    const int mx = now.mouseX, my = now.mouseY;
    const bool down = now.button(MouseButton::Left), wasDown = before.button(MouseButton::Left);
    const bool pressNow = down && !wasDown, releaseNow = !down && wasDown;
    const bool alt = now.key(Key::LeftAlt) || now.key(Key::RightAlt);
    int chosen = 0;

    auto topAt = [&](int x, int y) {
        for (int t = 0; t < static_cast<int>(topBoxes_.size()); ++t)
            if (topBoxes_[t].contains(x, y)) return t;
        return -1;
    };
    auto boxAt = [&](const std::vector<Box>& boxes, int x, int y) {
        for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
            if (boxes[i].contains(x, y)) return i;
        return -1;
    };

    // Alt + mnemonic opens a popup of the bar; Alt pressed and released alone opens the first.
    if (alt) {
        bool other = false;
        for (int t = 0; t < static_cast<int>(items_.size()); ++t) {
            const char m = menuLabel(uiText(items_[t].textId, japanese_ ? 1 : 0)).mnemonic;
            if (m >= 'A' && m <= 'Z' && letterPressed(now, before, m)) {
                openPopup(t, true);
                other = true;
            }
        }
        for (int k = 0; k < kKeyCount; ++k)
            if (now.keys[k] && k != int(Key::LeftAlt) && k != int(Key::RightAlt)) other = true;
        // Arming happens only on the frame Alt goes down with no other key held; later frames can
        // only disarm. With Alt then F, the F opens its popup and disarms, so letting go of Alt
        // afterwards does not close it again.
        if (!before.key(Key::LeftAlt) && !before.key(Key::RightAlt)) altArmed_ = !other;
        else if (other) altArmed_ = false;
        layout(kit);
    } else if (altArmed_) {
        altArmed_ = false;
        // A lone tap of Alt works as a toggle: with a menu open it closes it instead.
        if (open()) close();
        else openPopup(0, true);
        layout(kit);
    } else if (open()) {
        // Keys inside an open menu.
        const std::vector<MenuItem>& list =
            subOpen_ ? openItems()[popupIndex_].children : openItems();
        // A reference, so the branches below move the highlight of whichever level is active,
        // submenu or popup.
        int& hi = subOpen_ ? subHighlight_ : highlight_;
        if (pressed(now, before, Key::Escape)) {
            // Escape backs out one level at a time: first the submenu, then the menu.
            if (subOpen_) subOpen_ = false, subHighlight_ = -1;
            else close();
        } else if (pressed(now, before, Key::Down)) {
            hi = step(list, hi, +1);
        } else if (pressed(now, before, Key::Up)) {
            // Without a highlight the step starts from 0, which wraps to the last item. Starting
            // from -1 in a four-item list would give index 2 and miss the last one.
            hi = step(list, hi < 0 ? 0 : hi, -1);
        } else if (pressed(now, before, Key::Right)) {
            // Right enters a submenu if the highlight is on one; otherwise, also from inside a
            // submenu, it goes on to the next title, wrapping after the last.
            if (!subOpen_ && hi >= 0 && list[hi].popup()) {
                activate(list[hi], false);
            } else {
                openPopup((openTop_ + 1) % static_cast<int>(items_.size()), true);
            }
        } else if (pressed(now, before, Key::Left)) {
            if (subOpen_) {
                subOpen_ = false;
                subHighlight_ = -1;
            } else {
                const int n = static_cast<int>(items_.size());
                openPopup((openTop_ + n - 1) % n, true);
            }
        } else if (pressed(now, before, Key::Enter) || pressed(now, before, Key::KeypadEnter)) {
            if (hi >= 0) chosen = activate(list[hi], subOpen_);
        } else {
            // The first item with the pressed letter takes it, even when disabled: it is then
            // highlighted but activate() returns 0 and the menu stays open.
            for (int i = 0; i < static_cast<int>(list.size()) && open(); ++i) {
                if (list[i].separator()) continue;
                const char m = menuLabel(uiText(list[i].textId, japanese_ ? 1 : 0)).mnemonic;
                if (m >= 'A' && m <= 'Z' && letterPressed(now, before, m)) {
                    hi = i;
                    chosen = activate(list[i], subOpen_);
                    break;
                }
            }
        }
        layout(kit);
    }

    // The pointer.
    const int top = topAt(mx, my);
    // A command chosen by key has already closed the menu, so this branch is skipped and cannot
    // overwrite chosen.
    if (open()) {
        const int item = boxAt(itemBoxes_, mx, my);
        const int sub = boxAt(subBoxes_, mx, my);
        // Hovering counts only when the pointer moved; otherwise a pointer resting on the menu
        // would undo each arrow key on the same frame.
        const bool moved = mx != before.mouseX || my != before.mouseY;
        if (top >= 0 && top != openTop_ && (moved || pressNow)) {
            openPopup(top, false);
        } else if (pressNow && top == openTop_) {
            close();
        } else if (sub >= 0) {
            if (moved) subHighlight_ = sub;
            if (releaseNow) chosen = activate(openItems()[popupIndex_].children[sub], true);
        } else if (item >= 0) {
            if (moved) {
                highlight_ = item;
                const MenuItem& it = openItems()[item];
                if (it.popup() && it.enabled) {
                    // activate() highlights the first submenu item, which suits the keyboard; for
                    // the pointer that is cleared again. A submenu already open for this item is
                    // left alone so its highlight survives.
                    if (!subOpen_ || popupIndex_ != item) activate(it, false), subHighlight_ = -1;
                } else {
                    subOpen_ = false;
                    subHighlight_ = -1;
                }
            }
            // Items are chosen on release, so pressing a title, dragging to an item and letting go
            // works as well as two clicks.
            if (releaseNow) chosen = activate(openItems()[item], false);
        } else if (pressNow && top < 0) {
            close();
            // Keeps capturing on while the button stays down, so the press that dismissed the menu
            // is not seen by the screens as a held button.
            pressOutside_ = true;
        }
    } else if (pressNow && top >= 0) {
        openPopup(top, false);
    }
    layout(kit);

    if (!down) pressOutside_ = false;
    // Capture also covers the frame on which the menu closes or a command is chosen, and the
    // pointer over the bar, which is rows 0 to 23 at font size 16.
    capturing_ = wasOpen || open() || alt || (my >= 0 && my < barHeight(fontSize_) && now.mouseInWindow) ||
                 pressOutside_ || chosen != 0;
    return chosen;
}

// Draws from the boxes of the last layout() call, so a layout must follow any change of font,
// language or open popup.
void MenuBar::draw(Kit& kit, int yOffset) const {
    drawBar(kit, yOffset);
    drawPopups(kit, yOffset);
}

namespace {

void drawLabel(Kit& kit, const MenuItem& item, bool japanese, FontHandle font, int f, int x, int y,
               Color c) {
    const MenuLabel l = menuLabel(uiText(item.textId, japanese ? 1 : 0));
    kit.drawText(x, y, l.text, c, font);
    if (l.underlineAt != std::string::npos) {
        // The underline starts after the measured width of the text before the letter, "File ("
        // for "File (F)", and is one pixel high just below the font height.
        const int ux = x + kit.textWidth(l.text.substr(0, l.underlineAt), font);
        const int uw = kit.textWidth(l.text.substr(l.underlineAt, 1), font);
        kit.drawBox(ux, y + f, ux + uw, y + f + 1, c, Fill::Solid);
    }
}

}  // namespace

void MenuBar::drawBar(Kit& kit, int yOffset) const {
    const int f = fontSize_;
    const int h = barHeight(f);
    const int w = kit.drawWidth();
    kit.drawBox(0, yOffset, w, yOffset + h, kBarFill, Fill::Solid);
    kit.drawBox(0, yOffset + h - 1, w, yOffset + h, kBarLine, Fill::Solid);
    const int textY = yOffset + (h - f) / 2;
    // Before the first layout there are no boxes, and the second bound then leaves the titles out.
    for (int t = 0; t < static_cast<int>(items_.size()) && t < static_cast<int>(topBoxes_.size());
         ++t) {
        const Box& b = topBoxes_[t];
        // The highlight stops one row short so that the line along the bottom of the bar stays
        // visible.
        if (t == openTop_)
            kit.drawBox(b.x0, yOffset + b.y0, b.x1, yOffset + b.y1 - 1, kHighlightFill, Fill::Solid);
        drawLabel(kit, items_[t], japanese_, font_, f, b.x0 + f / 2, textY, kTextColor);
    }
}

void MenuBar::drawPopups(Kit& kit, int yOffset) const {
    const int f = fontSize_;

    auto label = [&](const MenuItem& item, int x, int y, Color c) {
        drawLabel(kit, item, japanese_, font_, f, x, y, c);
    };
    auto column = [&](const std::vector<MenuItem>& list, const std::vector<Box>& boxes, int hi,
                      int subParent) {
        if (boxes.empty()) return;
        const int x0 = boxes.front().x0, x1 = boxes.front().x1;
        // Widens the frame by the f / 4 padding that layout() left above the first row, and by the
        // same below the last.
        const int y0 = yOffset + boxes.front().y0 - f / 4, y1 = yOffset + boxes.back().y1 + f / 4;
        kit.drawBox(x0 + 3, y0 + 3, x1 + 3, y1 + 3, rgba(0, 0, 0, 50), Fill::Solid);
        kit.drawBox(x0, y0, x1, y1, kPopupFill, Fill::Solid);
        kit.drawBox(x0, y0, x1, y1, kPopupFrame, Fill::Outline);
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            Box b = boxes[i];
            b.y0 += yOffset;
            b.y1 += yOffset;
            if (list[i].separator()) {
                const int y = (b.y0 + b.y1) / 2;
                kit.drawBox(b.x0 + f / 2, y, b.x1 - f / 2, y + 1, kBarLine, Fill::Solid);
                continue;
            }
            // The item that holds the open submenu stays lit while the highlight moves inside the
            // submenu.
            if (i == hi || i == subParent)
                kit.drawBox(b.x0 + 2, b.y0, b.x1 - 2, b.y1, kHighlightFill, Fill::Solid);
            const Color c = list[i].enabled ? kTextColor : kDisabledText;
            label(list[i], b.x0 + f, b.y0 + (b.y1 - b.y0 - f) / 2, c);
            if (list[i].popup()) {
                const float cy = (b.y0 + b.y1) / 2.0f, ax = b.x1 - f * 0.9f;
                kit.drawTriangle(ax, cy - f / 4.0f, ax, cy + f / 4.0f, ax + f / 3.0f, cy, c,
                                 Fill::Solid, Aa::On);
            }
        }
    };
    if (openTop_ >= 0) {
        column(openItems(), itemBoxes_, highlight_, subOpen_ ? popupIndex_ : -1);
        if (subOpen_ && popupIndex_ >= 0)
            column(openItems()[popupIndex_].children, subBoxes_, subHighlight_, -1);
    }
}

MenuKit::MenuKit(Kit& inner) : ForwardingKit(inner) {}
// Uses the inner kit, which therefore has to outlive this one. The band is detached before its
// surface is deleted, so the inner kit is not left with a deleted image.
MenuKit::~MenuKit() {
    if (band_ != 0) {
        inner_.setTopBand(0, 0);
        inner_.deleteImage(band_);
    }
    if (font_ != 0) inner_.deleteFont(font_);
}

void MenuKit::present() {
    // The menu is added only when the frame is being drawn to the screen itself, not while a
    // surface is the draw target.
    if (shown_ && inner_.drawTarget() == 0) {
        if (font_ == 0 || fontForSize_ != menu_.fontSize()) {
            if (font_ != 0) inner_.deleteFont(font_);
            FontSpec request;
            request.face = "Consolas";
            request.size = menu_.fontSize();
            font_ = inner_.createFont(request);
            fontForSize_ = menu_.fontSize();
            // The menu must get the new handle before the layout below, since the old font is
            // already deleted.
            menu_.setFont(font_, menu_.fontSize());
        }
        const int barH = MenuBar::barHeight(menu_.fontSize());
        const int w = inner_.drawWidth();
        // In a window the bar gets a band of its own above the drawing.
        if (!bandTried_ || (band_ != 0 && bandWidth_ != w)) {
            // Tried once only: if the inner kit refuses a band, band_ stays 0 and later frames
            // draw the bar over the top rows instead.
            bandTried_ = true;
            if (band_ != 0) inner_.deleteImage(band_);
            band_ = inner_.createSurface(w, barH);
            bandWidth_ = w;
            if (!inner_.setTopBand(band_, barH)) {
                inner_.deleteImage(band_);
                band_ = 0;
            }
        }
        inner_.setBlendMode(BlendMode::Alpha);
        menu_.layout(inner_);
        if (band_ != 0) {
            inner_.setDrawTarget(band_);
            // Clears any clip a screen left set, which could otherwise cut off the bar; the same
            // is done for the popups after switching back.
            inner_.resetClip();
            menu_.drawBar(inner_, 0);
            inner_.setDrawTarget(0);
            inner_.resetClip();
            // Popups are laid out below a bar at y = 0, but the bar is outside the drawing here,
            // so they move up by its height: a first row at y = 28 with a 24-pixel bar is drawn at
            // 4.
            menu_.drawPopups(inner_, -barH);
        } else {
            inner_.resetClip();
            menu_.draw(inner_);
        }
    }
    inner_.present();
}

PumpResult MenuKit::pumpMessages() {
    const PumpResult r = inner_.pumpMessages();
    filtered_ = false;
    // Once Exit was chosen each later pumping reports Closed too, so nested loops all unwind.
    if (closed_) return PumpResult::Closed;
    // A command handler may run a loop that pumps messages itself. The menu stays out of it until
    // the handler returns, and the screens read the inner kit's input unfiltered.
    if (!shown_ || inCommand_ || r == PumpResult::Closed) return r;
    now_ = inner_.input();
    before_ = inner_.previousInput();
    // The menu works in its own coordinates, the bar from y = 0: with a band the drawing starts
    // below it.
    InputSnapshot menuNow = now_, menuBefore = before_;
    if (band_ != 0) {
        const int barH = MenuBar::barHeight(menu_.fontSize());
        // The pointer is above the drawing while over the band, so its y is negative there: -24
        // becomes 0 with a 24-pixel bar. Both snapshots shift alike, or the menu would see
        // movement that did not happen.
        menuNow.mouseY += barH;
        menuBefore.mouseY += barH;
    }
    const int chosen = menu_.handleInput(inner_, menuNow, menuBefore);
    // Keys the menu used stay hidden from the screens until they are released.
    for (int k = 0; k < kKeyCount; ++k) {
        if (!now_.keys[k]) swallowed_[k] = false;
        // Capture may end while a key is still down, as when Enter chooses a command; the mark
        // goes on hiding that key until it comes up.
        if (menu_.capturing() && now_.keys[k]) swallowed_[k] = true;
        if (swallowed_[k]) {
            now_.keys[k] = before_.keys[k] = false;
            filtered_ = true;
        }
    }
    if (menu_.capturing()) {
        filtered_ = true;
        // Both snapshots are cleared so that a screen comparing them finds neither a press nor a
        // release. The pointer position is kept.
        for (InputSnapshot* s : {&now_, &before_}) {
            s->keys.fill(false);
            s->mouseButtons = 0;
            s->wheel = 0;
        }
    }
    // Set before the handler runs, and the handler is still called for Exit, so it can act on it
    // before Closed is returned.
    if (chosen == kMenuExit) closed_ = true;
    if (chosen != 0 && onCommand_) {
        inCommand_ = true;
        onCommand_(chosen);
        inCommand_ = false;
    }
    return closed_ ? PumpResult::Closed : r;
}

}  // namespace rv
