#include "transfer.hpp"

#include "linux/diagnostics.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace linux_clipboard::x11 {

namespace {

// Properties are read in slices of this many 32-bit units (4 MiB), so that no
// single reply is huge. GetProperty's long-length must stay at most 0x3FFFFFFF:
// the server computes 4 x length in 32 bits.
constexpr uint32_t kSliceUnits = 1u << 20;

// Each slice arrives in a reply that xcb allocates and that is freed once its
// bytes are in the text. Kept by the allocator instead of handed back to the
// system, the same pages take the next slice (and the next INCR chunk),
// which would otherwise be written into fresh pages each time.
void ReuseFreedSlices()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    mallopt(M_MMAP_THRESHOLD, 2 * 4 * kSliceUnits);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::string NameIn(const xcb_get_atom_name_reply_t* reply)
{
    return std::string(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
}

} // namespace

Transfer::Transfer(ServerLink& link, XFixesQuery& xfixes, xcb_window_t window, const Atoms& atoms, TextBuffer& text)
    : link_(link)
    , window_(window)
    , atoms_(atoms)
    , text_(text)
    , watch_(link, xfixes, window, atoms[kClipboard])
{
}

// The owner query goes out in one batch with the first conversion: on a
// local display the round trips, not the bytes, are what a small text costs.
// The usual names first; only an owner that gives none of them is asked
// what it offers, and then for its own spellings of text.
Outcome Transfer::Run()
{
    ReuseFreedSlices();
    const xcb_get_selection_owner_cookie_t owner_cookie = xcb_get_selection_owner(link_.Get(), atoms_[kClipboard]);
    for (int i = 0; i < kX11AskedTextTypeCount; ++i) {
        const xcb_atom_t target = atoms_[kFirstTextType + i];
        if (!RequestConversion(target))
            return Outcome::Failed;
        if (i == 0) {
            Reply<xcb_get_selection_owner_reply_t> owner(link_.Await<xcb_get_selection_owner_reply_t>(owner_cookie));
            if (!owner) {
                Debug("X11: the server did not say who owns CLIPBOARD");
                return Outcome::Failed; // the connection broke or the server froze
            }
            if (owner->owner == XCB_NONE) {
                Debug("X11: nobody owns CLIPBOARD");
                return Outcome::Refused; // the server itself refuses the conversion
            }
            watch_.Follow(owner->owner);
            if (watch_.Watching())
                Debug("X11: CLIPBOARD is owned by window 0x%x; if it goes away, that is seen at once (XFixes)",
                      owner->owner);
            else
                Debug("X11: CLIPBOARD is owned by window 0x%x; the server has no XFixes, so if the owner goes away, "
                      "that is seen only after %g s",
                      owner->owner,
                      BoundSeconds());
        }
        const Outcome outcome = AwaitConversion(target, kX11TextTypes[i].name);
        if (outcome != Outcome::Refused)
            return outcome;
        refused_ += std::string(refused_.empty() ? "" : ", ") + kX11TextTypes[i].name;
    }
    return AskAsListed();
}

// What the owner lists in TARGETS, by atom and by name; false when it
// lists nothing.
bool Transfer::ListTargets(std::vector<xcb_atom_t>& listed, std::vector<std::string>& names)
{
    if (!RequestConversion(atoms_[kTargets]))
        return false;
    const Outcome answered = AwaitAnswer(atoms_[kTargets], "TARGETS");
    if (answered == Outcome::Refused)
        Debug("X11: the owner does not say what it offers");
    if (answered != Outcome::Text)
        return false;
    xcb_connection_t* c = link_.Get();
    Reply<xcb_get_property_reply_t> list(link_.Await<xcb_get_property_reply_t>(
        xcb_get_property(c, 1, window_, atoms_[kOurProperty], XCB_GET_PROPERTY_TYPE_ANY, 0, 1024)));
    if (!list || list->format != 32)
        return false;
    const auto* targets = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
    listed.assign(targets, targets + xcb_get_property_value_length(list.get()) / 4);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t target : listed)
        cookies.push_back(xcb_get_atom_name(c, target));
    for (size_t i = 0; i < listed.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> name(link_.Await<xcb_get_atom_name_reply_t>(cookies[i]));
        if (!name)
            return false;
        names.push_back(NameIn(name.get()));
        Remember(listed[i], names.back());
    }
    return true;
}

// The owner's own spellings of a text type (a Wayland program's MIME type,
// as Xwayland passes it on: "text/plain;charset=UTF-8"), best first, and
// TEXT last, whose answer is in whatever type the owner picks. An owner
// that lists nothing is asked for TEXT alone.
Outcome Transfer::AskAsListed()
{
    std::vector<xcb_atom_t> listed;
    std::vector<std::string> names;
    const bool has_list = ListTargets(listed, names);
    const xcb_atom_t text = atoms_[kFirstTextType + kX11AskedTextTypeCount];
    std::vector<std::pair<const TextType*, size_t>> spellings; // by preference, then as listed
    bool text_listed = false;
    for (size_t i = 0; i < listed.size(); ++i) {
        const TextType* type = TypeOf(listed[i]);
        text_listed = text_listed || type;
        // Our own atoms are asked already, or last (TEXT).
        if (type && !atoms_.TextTypeOf(listed[i]))
            spellings.emplace_back(type, i);
    }
    std::stable_sort(
        spellings.begin(), spellings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<xcb_atom_t, std::string>> asks;
    for (const auto& spelling : spellings)
        asks.emplace_back(listed[spelling.second], names[spelling.second]);
    if (!has_list || std::find(listed.begin(), listed.end(), text) != listed.end())
        asks.emplace_back(text, "TEXT");
    for (const auto& [target, name] : asks) {
        if (!RequestConversion(target))
            return Outcome::Failed;
        const Outcome outcome = AwaitConversion(target, name.c_str());
        if (outcome != Outcome::Refused)
            return outcome;
        refused_ += ", " + name;
    }
    if (Debugging())
        TellOffered(names, has_list && text_listed);
    return Outcome::Refused;
}

// For the account alone, after an owner gave no text: what it offers
// instead, then what it was asked for in vain.
void Transfer::TellOffered(const std::vector<std::string>& names, bool text_listed) const
{
    std::string offered;
    for (const std::string& name : names)
        offered += (offered.empty() ? "" : ", ") + name;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") || std::getenv("WAYLAND_SOCKET");
    Debug("X11: the owner offers %s; %s",
          offered.empty() ? "nothing that it names" : offered.c_str(),
          !text_listed ? "no text"
              : wayland
              ? "it lists text but gave none to this reader (a Wayland compositor may refuse the text to an X11 "
                "reader that has not the focus)"
              : "it lists text but gave none to this reader");
    Debug("X11: asked for %s, it gave none", refused_.c_str());
}

// The type the text came in, which need not be the one asked for.
void Transfer::TellType(xcb_atom_t type) const
{
    const TextType* text_type = TypeOf(type);
    Debug("X11: the owner sent the text as %s%s",
          NameOf(type),
          text_type && text_type->latin1 ? " (ISO Latin-1, turned into UTF-8)" : "");
}

// The next event of a wait on the owner; null, with the account told, when
// the owner was silent for the bound (`silent` says what it did not do),
// went away (`gone` says when), or the server or the connection failed.
Reply<xcb_generic_event_t> Transfer::NextFromOwner(Clock::time_point deadline, const std::string& silent,
                                                   const char* gone)
{
    Reply<xcb_generic_event_t> event(link_.NextEvent(deadline));
    if (!event) {
        TellSilence(silent);
        return nullptr;
    }
    if (watch_.OwnerLost(event.get())) {
        Debug("X11: the owner went away %s", gone);
        return nullptr;
    }
    return event;
}

// Why a wait for the owner ended without an event: the owner was silent
// for the bound (`silent` says what it did not do), the server stopped, or
// the connection broke.
void Transfer::TellSilence(const std::string& silent) const
{
    if (link_.ServerStopped())
        Debug("X11: the X server stopped answering: it may be stopped, or held by another client's grab");
    else if (link_.Broken())
        Debug("X11: the connection to the X server broke");
    else
        Debug("X11: %s within %g s: it is busy or hung", silent.c_str(), BoundSeconds());
}

const Transfer::Learned* Transfer::Find(xcb_atom_t atom) const
{
    const auto it = std::find_if(learned_.begin(), learned_.end(), [atom](const Learned& l) { return l.atom == atom; });
    return it == learned_.end() ? nullptr : &*it;
}

// Whether the atom is one whose name is still to be learnt: neither none,
// nor one of our own, nor one learnt already.
bool Transfer::Unknown(xcb_atom_t atom) const { return atom != XCB_NONE && !atoms_.TextTypeOf(atom) && !Find(atom); }

// An atom named by the owner, and the text type its name stands for.
void Transfer::Remember(xcb_atom_t atom, const std::string& name)
{
    if (Unknown(atom))
        learned_.push_back({atom, TextTypeNamed(name.c_str(), kX11TextTypes, kX11TextTypeCount), name});
}

// An answer typed as the owner spells a type (xclip -t answers every
// request in its own): its name is asked once, and tells whether it is text.
void Transfer::Learn(xcb_atom_t atom)
{
    if (atom == atoms_[kIncr] || !Unknown(atom))
        return;
    Reply<xcb_get_atom_name_reply_t> name(link_.Await<xcb_get_atom_name_reply_t>(xcb_get_atom_name(link_.Get(), atom)));
    if (name)
        Remember(atom, NameIn(name.get()));
}

const TextType* Transfer::TypeOf(xcb_atom_t atom) const
{
    if (const TextType* type = atoms_.TextTypeOf(atom))
        return type;
    const Learned* learned = Find(atom);
    return learned ? learned->type : nullptr;
}

const char* Transfer::NameOf(xcb_atom_t atom) const
{
    if (const Learned* learned = Find(atom))
        return learned->name.c_str();
    const TextType* type = atoms_.TextTypeOf(atom);
    return type ? type->name : "?";
}

bool Transfer::IsText(const Property& property) const { return TypeOf(property.type) && property.format == 8; }

// Reads our property whole, slice by slice, deleting it with the last slice
// (the server deletes only once nothing is left after the reply). Its bytes
// are appended to the text only when it is 8-bit text and, with `expected`
// set, of that type; otherwise only its type and size are told.
Transfer::Property Transfer::ReadProperty(xcb_atom_t expected)
{
    Property property;
    bool latin1 = false; // how the text type of the first slice is encoded
    uint32_t offset = 0;
    for (;;) {
        Reply<xcb_get_property_reply_t> reply(link_.Await<xcb_get_property_reply_t>(xcb_get_property(
            link_.Get(), 1, window_, atoms_[kOurProperty], XCB_GET_PROPERTY_TYPE_ANY, offset, kSliceUnits)));
        if (!reply) {
            if (xcb_connection_has_error(link_.Get()) == XCB_CONN_CLOSED_MEM_INSUFFICIENT) {
                Debug("X11: no memory for the server's answer");
                text_.NoteShortOfMemory();
            } else if (link_.TimedOut() || link_.ServerStopped()) {
                Debug("X11: the X server stopped answering after %zu bytes of the answer: it may be stopped, or held "
                      "by another client's grab",
                      property.length);
            } else {
                Debug("X11: the connection to the X server broke after %zu bytes of the answer", property.length);
            }
            return property;
        }
        const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
        if (offset == 0) {
            property.type = reply->type;
            property.format = reply->format;
            if (reply->format == 8)
                Learn(reply->type);
            if (!IsText(property) || (expected != XCB_NONE && property.type != expected)) {
                // Not text: the rest is not needed, and a further read
                // deletes it, which the owner may be waiting for.
                if (reply->bytes_after)
                    DeleteProperty(atoms_[kOurProperty]);
                property.ok = true;
                property.length = length + reply->bytes_after;
                return property;
            }
            latin1 = TypeOf(property.type)->latin1;
            const size_t total = length + reply->bytes_after;
            // The property's length is sure, so its room is made ready at once.
            if (!text_.Prepare(latin1 ? 2 * total : total)) {
                Debug("X11: no memory for %zu bytes of text", text_.size() + total);
                return property;
            }
        }
        const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
        if (!(latin1 ? text_.AppendLatin1(bytes, length) : text_.Append(bytes, length))) {
            Debug("X11: no memory for %zu bytes of text", text_.size() + length);
            return property;
        }
        property.length += length;
        sent_ += length;
        if (reply->bytes_after == 0) {
            property.ok = true;
            return property;
        }
        offset += static_cast<uint32_t>(length / 4);
    }
}

// Flushed at once: the owner may be waiting for the deletion.
void Transfer::DeleteProperty(xcb_atom_t property)
{
    xcb_delete_property(link_.Get(), window_, property);
    link_.Flush();
}

bool Transfer::RequestConversion(xcb_atom_t target)
{
    xcb_convert_selection(link_.Get(), window_, atoms_[kClipboard], target, atoms_[kOurProperty], XCB_CURRENT_TIME);
    return link_.Flush();
}

// The owner's answer to the request for `target`: Text when it put one in
// our property, Refused when it said it has none.
Outcome Transfer::AwaitAnswer(xcb_atom_t target, const char* name)
{
    const Clock::time_point deadline = BoundFromNow();
    for (;;) {
        Reply<xcb_generic_event_t> event(NextFromOwner(
            deadline, "the owner gave no answer to the request for " + std::string(name), "before it answered"));
        if (!event)
            return Outcome::Failed;
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue; // including the PropertyNotify of an INCR start, which precedes this
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != window_)
            continue;
        if (notify->selection != atoms_[kClipboard] || notify->target != target) {
            // Not the answer to this request (a late one to an earlier
            // target): its property is still ours to delete.
            if (notify->property != XCB_NONE)
                DeleteProperty(notify->property);
            continue;
        }
        return notify->property == XCB_NONE ? Outcome::Refused : Outcome::Text;
    }
}

Outcome Transfer::AwaitConversion(xcb_atom_t target, const char* name)
{
    const Outcome answered = AwaitAnswer(target, name);
    if (answered != Outcome::Text)
        return answered;
    const Property property = ReadProperty(XCB_NONE);
    if (!property.ok)
        return Outcome::Failed; // ReadProperty said why
    if (property.type == atoms_[kIncr]) {
        Debug("X11: the owner sends the text in chunks (INCR)");
        return Incremental();
    }
    if (!IsText(property))
        return Outcome::Refused;
    TellType(property.type);
    return Outcome::Text;
}

// The owner sends the text in chunks, each announced by a new value of our
// property and acknowledged by deleting it; a zero-length chunk ends it. The
// INCR value is only a lower bound on the size, and some owners write
// nothing useful there, so it is not used.
Outcome Transfer::Incremental()
{
    xcb_atom_t type = XCB_NONE;
    Clock::time_point deadline = BoundFromNow();
    for (;;) {
        const std::string after = "after " + std::to_string(text_.size()) + " bytes";
        Reply<xcb_generic_event_t> event(NextFromOwner(deadline, "the owner sent no chunk " + after, after.c_str()));
        if (!event)
            return Outcome::Failed;
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != window_ || notify->atom != atoms_[kOurProperty] ||
            notify->state != XCB_PROPERTY_NEW_VALUE)
            continue;

        // Reading deletes the chunk, which is the owner's cue for the next.
        const Property chunk = ReadProperty(type);
        if (!chunk.ok)
            return Outcome::Failed; // ReadProperty said why
        // Already read and deleted: the notice of an owner that wrote the
        // chunk in two requests, or withdrew and rewrote it. The end is a
        // zero-length property of a text type, never an absent one.
        if (chunk.type == XCB_NONE)
            continue;
        if (chunk.length == 0) { // the end
            TellType(chunk.type);
            return Outcome::Text;
        }
        if (!IsText(chunk) || (type != XCB_NONE && chunk.type != type)) {
            Debug("X11: a chunk of another type broke the transfer");
            return Outcome::Failed;
        }
        type = chunk.type;
        deadline = BoundFromNow();
    }
}

} // namespace linux_clipboard::x11
