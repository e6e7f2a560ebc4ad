#pragma once

// The ICCCM transfer of the CLIPBOARD selection to our own window: the
// conversion request for each text type in turn, the answer in our property,
// read in slices, and the incremental (INCR) protocol for a large text.

#include "atoms.hpp"
#include "link.hpp"
#include "linux/text_buffer.hpp"
#include "owner_watch.hpp"

#include <string>
#include <vector>

namespace linux_clipboard::x11 {

enum class Outcome { Text, Refused, Failed };

class Transfer {
public:
    // `window` is ours and selects PropertyChange; the text is appended to
    // `text`.
    Transfer(ServerLink& link, XFixesQuery& xfixes, xcb_window_t window, const Atoms& atoms, TextBuffer& text);

    // Refused: no owner, or no text from it.
    Outcome Run();

    // The bytes of text the owner sent, before any conversion.
    size_t Sent() const { return sent_; }

private:
    struct Property {
        bool ok = false; // read completely
        xcb_atom_t type = XCB_NONE;
        uint8_t format = 0;
        size_t length = 0; // bytes
    };

    // A type the owner named, and the text type its name stands for (null
    // for none).
    struct Learned {
        xcb_atom_t atom;
        const TextType* type;
        std::string name;
    };

    bool RequestConversion(xcb_atom_t target);
    Outcome AwaitAnswer(xcb_atom_t target, const char* name);
    Outcome AwaitConversion(xcb_atom_t target, const char* name);
    Outcome AskAsListed();
    bool ListTargets(std::vector<xcb_atom_t>& listed, std::vector<std::string>& names);
    Outcome Incremental();
    Property ReadProperty(xcb_atom_t expected);
    void DeleteProperty(xcb_atom_t property);
    bool IsText(const Property& property) const;
    const Learned* Find(xcb_atom_t atom) const;
    bool Unknown(xcb_atom_t atom) const;
    void Remember(xcb_atom_t atom, const std::string& name);
    void Learn(xcb_atom_t atom);
    const TextType* TypeOf(xcb_atom_t atom) const;
    const char* NameOf(xcb_atom_t atom) const;
    void TellType(xcb_atom_t type) const;
    void TellSilence(const std::string& silent) const;
    Reply<xcb_generic_event_t> NextFromOwner(Clock::time_point deadline, const std::string& silent, const char* gone);
    void TellOffered(const std::vector<std::string>& names, bool text_listed) const;

    ServerLink& link_;
    xcb_window_t window_;
    const Atoms& atoms_;
    TextBuffer& text_;
    OwnerWatch watch_;
    std::vector<Learned> learned_;
    std::string refused_; // the names asked for in vain, for the account
    size_t sent_ = 0;
};

} // namespace linux_clipboard::x11
