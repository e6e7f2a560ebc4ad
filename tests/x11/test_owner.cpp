// A CLIPBOARD owner that misbehaves on purpose, for the tests of the X11
// clipboard. It takes the selection on $DISPLAY and answers requests as its
// mode says, until it is killed (or, in die-after-first-chunk, until it has
// sent one chunk).
//
//   silent                 never answers
//   incr-stall             starts an INCR transfer and sends no chunk
//   die-after-first-chunk  starts INCR, sends one chunk, and exits
//   die-before-answer      exits when it is asked for the text, unanswered
//   window-gone-after-first-chunk  starts INCR, sends one chunk, and
//                          destroys its window, staying connected
//   incr-bad-type          starts INCR, sends a text chunk, then a chunk of
//                          another type
//   incr-empty             starts INCR and ends it at once: an empty text
//   incr-mixed-type        starts INCR, sends a UTF8_STRING chunk, then a
//                          STRING one, then the end
//   format-16, format-32   answers every text target with its own type but
//                          in 16- or 32-bit units
//   non-text               offers only image/png and refuses everything else
//   text-with-nul          serves UTF8_STRING "ab" NUL "cd" CR LF
//   string-typed           answers every text target with type STRING and
//                          Latin-1 bytes (U+0080 among them), whatever was
//                          asked for
//   single FILE            serves the file's bytes as UTF8_STRING in one
//                          property, however large (no INCR)
//   incr-split             INCR of 200 chunks of 4000 bytes (chunk i all
//                          letter 'a' + i % 26), each written in two requests
//   incr-slow              INCR of 4 chunks "slow chunk N\r\n", each 700 ms
//                          after the last: slower in all than the bound
//   incr-handover          INCR of 4 chunks "chunk N\r\n"; after the first it
//                          gives the selection to a second window of its own,
//                          as a toolkit hands it to a clipboard manager, and
//                          goes on sending from the first
//   incr-handover-heir-gone  the same, and the second window is destroyed
//                          right after it took the selection
//   grab                   takes the selection, then grabs the server and
//                          holds it, as a hung window manager might; says
//                          "grabbed\n" on descriptor 3 once it holds it
//   grab-after-answer      answers with a text property, then grabs the
//                          server before the requestor can read it
//   large-non-text         answers UTF8_STRING with 5 MiB of image/png, and
//                          the next request only once that property is gone
//                          (an owner serving one answer at a time), with
//                          "after the image\r\n"
//   targets "NAME[ as TYPE]"...  lists these targets and answers each with
//                          its own name as the text, in a property of type
//                          TYPE (the target itself when none is given); refuses
//                          every other target, as Xwayland does for a
//                          Wayland owner
//   stray-notify           refuses UTF8_STRING; for text/plain;charset=utf-8
//                          first sends a SelectionNotify that answers
//                          UTF8_STRING on a property of its own, waits until
//                          the requestor has deleted that, then answers with
//                          "right text\r\n"; STRING gets "wrong text"

#include "run_process.hpp"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

xcb_connection_t* c;

xcb_atom_t Intern(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) {
        std::fprintf(stderr, "test_owner: cannot intern %s\n", name);
        std::exit(2);
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

void Put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data, uint32_t units)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, units, data);
}

// Answers a request that was held back, with text of the type it asked for.
void AnswerHeld(const xcb_selection_request_event_t& request, const char* text)
{
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    Put(request.requestor, property, request.target, 8, text, static_cast<uint32_t>(std::strlen(text)));
    Notify(request, property);
}

// What every mode shares: the atoms, our window, and the state of an answer
// held back or of an INCR transfer under way.
struct Owner {
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard, targets, utf8, text_plain, string, incr, png, stray;
    std::string file_text;
    // The answer held back until the requestor deletes `waiting_for`.
    xcb_selection_request_event_t held{};
    xcb_atom_t waiting_for = XCB_NONE;
    xcb_window_t incr_requestor = XCB_NONE;
    xcb_atom_t incr_property = XCB_NONE;
    int chunks_sent = 0;
    // The targets mode's list: each target, and the type of its answer.
    std::vector<std::pair<xcb_atom_t, xcb_atom_t>> listed;
    std::vector<std::string> listed_names;

    bool IsText(xcb_atom_t target) const { return target == utf8 || target == text_plain || target == string; }
};

using Request = xcb_selection_request_event_t;

xcb_atom_t PropertyOf(const Request& request)
{
    return request.property != XCB_NONE ? request.property : request.target;
}

void Answer(const Request& request, xcb_atom_t type, const void* data, uint32_t size)
{
    Put(request.requestor, PropertyOf(request), type, 8, data, size);
    Notify(request, PropertyOf(request));
}

// Told when the requestor changes its properties, as INCR and a held answer
// need.
void WatchRequestor(const Request& request)
{
    const uint32_t select = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &select);
}

// TARGETS lists `offered`; anything else not handled is refused.
void Standard(Owner& o, const Request& request, xcb_atom_t offered)
{
    if (request.target == o.targets) {
        const xcb_atom_t list[] = {o.targets, offered};
        Put(request.requestor, PropertyOf(request), XCB_ATOM_ATOM, 32, list, 2);
        Notify(request, PropertyOf(request));
    } else {
        Notify(request, XCB_NONE);
    }
}

// Each mode's answer to a SelectionRequest.

void Targets(Owner& o, const Request& request)
{
    if (request.target == o.targets) {
        std::vector<xcb_atom_t> list{o.targets};
        for (const auto& [target, type] : o.listed)
            list.push_back(target);
        Put(request.requestor, PropertyOf(request), XCB_ATOM_ATOM, 32, list.data(), static_cast<uint32_t>(list.size()));
        return Notify(request, PropertyOf(request));
    }
    for (size_t i = 0; i < o.listed.size(); ++i) {
        if (o.listed[i].first == request.target) {
            const std::string& name = o.listed_names[i];
            return Answer(request, o.listed[i].second, name.data(), static_cast<uint32_t>(name.size()));
        }
    }
    Notify(request, XCB_NONE);
}

void Silent(Owner&, const Request&) {}

void GrabAfterAnswer(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    // Grabbed before the answer goes out, in the same flush: the requestor
    // is told that the answer is there, and the server reads none of its
    // requests from then on, however fast it is.
    xcb_grab_server(c);
    Answer(request, request.target, "never read", 10);
    pause();
}

void LargeNonText(Owner& o, const Request& request)
{
    if (request.target == o.utf8) {
        const std::string image(5 << 20, '\x89');
        WatchRequestor(request);
        o.waiting_for = PropertyOf(request);
        Answer(request, o.png, image.data(), static_cast<uint32_t>(image.size()));
    } else if (o.IsText(request.target)) {
        o.held = request;
        if (o.waiting_for == XCB_NONE)
            AnswerHeld(o.held, "after the image\r\n");
    } else {
        Standard(o, request, o.utf8);
    }
}

void StrayNotify(Owner& o, const Request& request)
{
    if (request.target == o.utf8) {
        Notify(request, XCB_NONE);
    } else if (request.target == o.text_plain) {
        WatchRequestor(request);
        Put(request.requestor, o.stray, o.utf8, 8, "stray", 5);
        Request answers_another = request;
        answers_another.target = o.utf8;
        Notify(answers_another, o.stray);
        o.held = request;
        o.waiting_for = o.stray;
    } else if (request.target == o.string) {
        Answer(request, o.string, "wrong text", 10);
    } else {
        Standard(o, request, o.utf8);
    }
}

void NonText(Owner& o, const Request& request) { Standard(o, request, o.png); }

// Starts INCR; the chunks follow each deletion of the property by the
// requestor.
void StartIncr(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    WatchRequestor(request);
    const uint32_t hint = 0;
    Put(request.requestor, PropertyOf(request), o.incr, 32, &hint, 1);
    o.incr_requestor = request.requestor;
    o.incr_property = PropertyOf(request);
    Notify(request, PropertyOf(request));
}

void TextWithNul(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    Answer(request, o.utf8, "ab\0cd\r\n", 7);
}

void Single(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    // One request for all of it: xcb uses BIG-REQUESTS past 256 KiB.
    Answer(request, o.utf8, o.file_text.data(), static_cast<uint32_t>(o.file_text.size()));
}

void StringTyped(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    Answer(request, o.string, "caf\xe9 \x80\xa0\xff\r\n", 10);
}

// Text of the type asked for, but in units of 16 or 32 bits: no 8-bit text.
void WideText(Owner& o, const Request& request, uint8_t format)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    const uint32_t units[] = {'w', 'i', 'd', 'e'};
    Put(request.requestor, PropertyOf(request), request.target, format, units, format == 16 ? 8 : 4);
    Notify(request, PropertyOf(request));
}
void Format16(Owner& o, const Request& request) { WideText(o, request, 16); }
void Format32(Owner& o, const Request& request) { WideText(o, request, 32); }

// Each INCR mode's next chunk, once the requestor has deleted the last; the
// count of chunks sent goes up after each call.

void PutChunk(Owner& o, const std::string& chunk)
{
    Put(o.incr_requestor, o.incr_property, o.utf8, 8, chunk.data(), static_cast<uint32_t>(chunk.size()));
}

// Puts the next of `count` chunks, or the zero-length end after them; what
// comes after that is the deletion of the end marker.
bool NextOf(Owner& o, int count, const std::string& chunk)
{
    if (o.chunks_sent < count)
        PutChunk(o, chunk);
    else if (o.chunks_sent == count)
        PutChunk(o, ""); // the end
    return o.chunks_sent < count;
}

void NoChunk(Owner&) {}

void DieAfterFirstChunk(Owner& o)
{
    if (o.chunks_sent > 0)
        return;
    PutChunk(o, "first chunk\r\n");
    xcb_flush(c);
    // Leave at once, mid-transfer, as a crashing owner would.
    std::_Exit(0);
}

void DieBeforeAnswer(Owner& o, const Request& request)
{
    if (!o.IsText(request.target))
        return Standard(o, request, o.utf8);
    std::_Exit(0);
}

// Its window goes, as a toolkit's does when the window that copied closes;
// the connection stays.
void WindowGoneAfterFirstChunk(Owner& o)
{
    if (o.chunks_sent > 0)
        return;
    PutChunk(o, "first chunk\r\n");
    xcb_destroy_window(c, o.window);
    xcb_flush(c);
}

void BadTypeChunk(Owner& o)
{
    if (o.chunks_sent == 0) {
        PutChunk(o, "first chunk\r\n");
    } else if (o.chunks_sent == 1) {
        const uint32_t not_text[] = {1, 2};
        Put(o.incr_requestor, o.incr_property, XCB_ATOM_INTEGER, 32, not_text, 2);
    }
}

void EmptyChunks(Owner& o) { NextOf(o, 0, ""); }

// A text chunk, then one of another text type, then the end.
void MixedTypeChunks(Owner& o)
{
    if (o.chunks_sent == 0)
        PutChunk(o, "first chunk\r\n");
    else if (o.chunks_sent == 1)
        Put(o.incr_requestor, o.incr_property, o.string, 8, "second chunk\r\n", 14);
    else if (o.chunks_sent == 2)
        PutChunk(o, "");
}

// 200 chunks of 4000 bytes, chunk i all 'a' + i % 26, each written in two
// requests, as some owners write a chunk. The server is grabbed around the
// two: a reader that took the first half alone would have its deletion
// answered with the next chunk, written over the second half.
void SplitChunks(Owner& o)
{
    if (o.chunks_sent == 200) {
        PutChunk(o, ""); // the end
    } else if (o.chunks_sent < 200) {
        const std::string chunk(4000, static_cast<char>('a' + o.chunks_sent % 26));
        xcb_grab_server(c);
        Put(o.incr_requestor, o.incr_property, o.utf8, 8, chunk.data(), 2000);
        xcb_change_property(
            c, XCB_PROP_MODE_APPEND, o.incr_requestor, o.incr_property, o.utf8, 8, 2000, chunk.data() + 2000);
        xcb_ungrab_server(c);
    }
}

void SlowChunks(Owner& o)
{
    if (o.chunks_sent < 4)
        usleep(700 * 1000);
    NextOf(o, 4, "slow chunk " + std::to_string(o.chunks_sent) + "\r\n");
}

void HandoverChunks(Owner& o, bool heir_goes)
{
    if (NextOf(o, 4, "chunk " + std::to_string(o.chunks_sent) + "\r\n") && o.chunks_sent == 0) {
        // After the first chunk the selection goes to a second window of
        // ours, which never answers; the first goes on sending.
        const xcb_window_t heir = xcb_generate_id(c);
        xcb_create_window(c,
                          XCB_COPY_FROM_PARENT,
                          heir,
                          o.root,
                          0,
                          0,
                          1,
                          1,
                          0,
                          XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT,
                          0,
                          nullptr);
        xcb_set_selection_owner(c, heir, o.clipboard, XCB_CURRENT_TIME);
        // The new owner going is not the sender going.
        if (heir_goes)
            xcb_destroy_window(c, heir);
    }
}
void HandoverKeptChunks(Owner& o) { HandoverChunks(o, false); }
void HandoverHeirGoneChunks(Owner& o) { HandoverChunks(o, true); }

void Grab(Owner&)
{
    xcb_grab_server(c);
    // A round trip: the grab is in force once the server answers.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (write(3, "grabbed\n", 8) != 8)
        std::fprintf(stderr, "test_owner: nobody to tell of the grab\n");
    pause();
}

struct Mode {
    const char* name;
    void (*answer)(Owner&, const Request&);
    void (*next_chunk)(Owner&) = nullptr; // INCR modes
    const char* held_answer = nullptr;    // once `waiting_for` is deleted
    void (*start)(Owner&) = nullptr;      // once the selection is ours
};

const Mode kModes[] = {
    {"silent", Silent},
    {"incr-stall", StartIncr, NoChunk},
    {"die-after-first-chunk", StartIncr, DieAfterFirstChunk},
    {"die-before-answer", DieBeforeAnswer},
    {"window-gone-after-first-chunk", StartIncr, WindowGoneAfterFirstChunk},
    {"incr-bad-type", StartIncr, BadTypeChunk},
    {"incr-empty", StartIncr, EmptyChunks},
    {"incr-mixed-type", StartIncr, MixedTypeChunks},
    {"format-16", Format16},
    {"format-32", Format32},
    {"non-text", NonText},
    {"text-with-nul", TextWithNul},
    {"string-typed", StringTyped},
    {"single", Single},
    {"incr-split", StartIncr, SplitChunks},
    {"incr-slow", StartIncr, SlowChunks},
    {"incr-handover", StartIncr, HandoverKeptChunks},
    {"incr-handover-heir-gone", StartIncr, HandoverHeirGoneChunks},
    {"grab", Silent, nullptr, nullptr, Grab},
    {"grab-after-answer", GrabAfterAnswer},
    {"large-non-text", LargeNonText, nullptr, "after the image\r\n"},
    {"stray-notify", StrayNotify, nullptr, "right text\r\n"},
    {"targets", Targets},
};

const Mode* FindMode(const std::string& name)
{
    for (const Mode& mode : kModes)
        if (name == mode.name)
            return &mode;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const Mode* mode = argc >= 2 ? FindMode(argv[1]) : nullptr;
    if (!mode) {
        std::fprintf(stderr, "usage: test_owner MODE [FILE]; modes:");
        for (const Mode& m : kModes)
            std::fprintf(stderr, " %s", m.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    Owner o;
    if (argc == 3 && std::strcmp(argv[1], "targets") != 0)
        o.file_text = ReadFile(argv[2]);
    int screen_number = 0;
    c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "test_owner: cannot connect\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    o.root = screens.data->root;

    o.clipboard = Intern("CLIPBOARD");
    o.targets = Intern("TARGETS");
    o.utf8 = Intern("UTF8_STRING");
    o.text_plain = Intern("text/plain;charset=utf-8");
    o.string = Intern("STRING");
    o.incr = Intern("INCR");
    o.png = Intern("image/png");
    o.stray = Intern("TEST_OWNER_STRAY");
    for (int i = 2; std::strcmp(argv[1], "targets") == 0 && i < argc; ++i) {
        const std::string listing = argv[i];
        const size_t as = listing.find(" as ");
        const std::string name = as == std::string::npos ? listing : listing.substr(0, as);
        const std::string type = as == std::string::npos ? name : listing.substr(as + 4);
        o.listed.emplace_back(Intern(name.c_str()), Intern(type.c_str()));
        o.listed_names.push_back(name);
    }

    o.window = xcb_generate_id(c);
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      o.window,
                      o.root,
                      0,
                      0,
                      1,
                      1,
                      0,
                      XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT,
                      0,
                      nullptr);
    xcb_set_selection_owner(c, o.window, o.clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    if (mode->start)
        mode->start(o);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        const auto* deleted = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (type == XCB_SELECTION_REQUEST) {
            mode->answer(o, *reinterpret_cast<Request*>(event));
        } else if (type != XCB_PROPERTY_NOTIFY || deleted->state != XCB_PROPERTY_DELETE) {
            // not ours to act on
        } else if (o.waiting_for != XCB_NONE && deleted->atom == o.waiting_for) {
            o.waiting_for = XCB_NONE;
            if (o.held.requestor != XCB_NONE && mode->held_answer)
                AnswerHeld(o.held, mode->held_answer);
        } else if (mode->next_chunk && deleted->window == o.incr_requestor && deleted->atom == o.incr_property) {
            mode->next_chunk(o);
            ++o.chunks_sent;
        }
        xcb_flush(c);
        std::free(event);
    }
    return 0;
}
