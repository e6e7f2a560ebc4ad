// A CLIPBOARD owner that misbehaves on purpose, for the tests of the X11
// clipboard. It takes the selection on $DISPLAY and answers requests as its
// mode says, until it is killed (or, in die-after-first-chunk, until it has
// sent one chunk).
//
//   silent                 never answers
//   incr-stall             starts an INCR transfer and sends no chunk
//   die-after-first-chunk  starts INCR, sends one chunk, and exits
//   incr-bad-type          starts INCR, sends a text chunk, then a chunk of
//                          another type
//   non-text               offers only image/png and refuses everything else
//   text-with-nul          serves UTF8_STRING "ab" NUL "cd" CR LF
//   string-typed           answers every text target with type STRING and
//                          Latin-1 bytes, whatever was asked for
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
//   grab                   takes the selection, then grabs the server and
//                          holds it, as a hung window manager might; says
//                          "grabbed\n" on descriptor 3 once it holds it
//   grab-after-answer      answers with a text property, then grabs the
//                          server before the requestor can read it
//   large-non-text         answers UTF8_STRING with 5 MiB of image/png, and
//                          the next request only once that property is gone
//                          (an owner serving one answer at a time), with
//                          "after the image\r\n"
//   stray-notify           refuses UTF8_STRING; for text/plain;charset=utf-8
//                          first sends a SelectionNotify that answers
//                          UTF8_STRING on a property of its own, waits until
//                          the requestor has deleted that, then answers with
//                          "right text\r\n"; STRING gets "wrong text"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_owner MODE [FILE]\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string file_text;
    if (mode == "single" && argc == 3) {
        if (std::FILE* f = std::fopen(argv[2], "rb")) {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                file_text.append(buffer, n);
            std::fclose(f);
        }
    }
    int screen_number = 0;
    c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "test_owner: cannot connect\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);

    const xcb_atom_t clipboard = Intern("CLIPBOARD");
    const xcb_atom_t targets = Intern("TARGETS");
    const xcb_atom_t utf8 = Intern("UTF8_STRING");
    const xcb_atom_t text_plain = Intern("text/plain;charset=utf-8");
    const xcb_atom_t string = Intern("STRING");
    const xcb_atom_t incr = Intern("INCR");
    const xcb_atom_t png = Intern("image/png");

    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      window,
                      screens.data->root,
                      0,
                      0,
                      1,
                      1,
                      0,
                      XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT,
                      0,
                      nullptr);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    if (mode == "grab") {
        xcb_grab_server(c);
        // A round trip: the grab is in force once the server answers.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (write(3, "grabbed\n", 8) != 8)
            std::fprintf(stderr, "test_owner: nobody to tell of the grab\n");
        pause();
    }
    const xcb_atom_t stray = Intern("TEST_OWNER_STRAY");
    // The answer held back until the requestor deletes `waiting_for`.
    xcb_selection_request_event_t held{};
    xcb_atom_t waiting_for = XCB_NONE;

    const bool is_incr = mode == "incr-stall" || mode == "die-after-first-chunk" || mode == "incr-bad-type" ||
        mode == "incr-split" || mode == "incr-slow" || mode == "incr-handover";
    const int incr_chunks = mode == "incr-split" ? 200 : 4;
    xcb_window_t incr_requestor = XCB_NONE;
    xcb_atom_t incr_property = XCB_NONE;
    int chunks_sent = 0;

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
            const bool text_target = request.target == utf8 || request.target == text_plain || request.target == string;
            if (mode == "silent") {
                // never answers
            } else if (mode == "grab-after-answer" && text_target) {
                Put(request.requestor, property, request.target, 8, "never read", 10);
                Notify(request, property);
                xcb_grab_server(c);
                xcb_flush(c);
                pause();
            } else if (mode == "large-non-text" && request.target == utf8) {
                const std::string image(5 << 20, '\x89');
                Put(request.requestor, property, png, 8, image.data(), static_cast<uint32_t>(image.size()));
                const uint32_t select = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &select);
                waiting_for = property;
                Notify(request, property);
            } else if (mode == "large-non-text" && text_target) {
                held = request;
                if (waiting_for == XCB_NONE)
                    AnswerHeld(held, "after the image\r\n");
            } else if (mode == "stray-notify" && request.target == utf8) {
                Notify(request, XCB_NONE);
            } else if (mode == "stray-notify" && request.target == text_plain) {
                const uint32_t select = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &select);
                Put(request.requestor, stray, utf8, 8, "stray", 5);
                xcb_selection_request_event_t answers_another = request;
                answers_another.target = utf8;
                Notify(answers_another, stray);
                held = request;
                waiting_for = stray;
            } else if (mode == "stray-notify" && request.target == string) {
                Put(request.requestor, property, string, 8, "wrong text", 10);
                Notify(request, property);
            } else if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, mode == "non-text" ? png : utf8};
                Put(request.requestor, property, XCB_ATOM_ATOM, 32, offered, 2);
                Notify(request, property);
            } else if (mode == "non-text" || !text_target) {
                Notify(request, XCB_NONE);
            } else if (is_incr) {
                // Chunks follow each deletion of the property by the requestor.
                const uint32_t select = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &select);
                const uint32_t hint = 0;
                Put(request.requestor, property, incr, 32, &hint, 1);
                incr_requestor = request.requestor;
                incr_property = property;
                Notify(request, property);
            } else if (mode == "text-with-nul") {
                Put(request.requestor, property, utf8, 8, "ab\0cd\r\n", 7);
                Notify(request, property);
            } else if (mode == "single") {
                // One request for all of it: xcb uses BIG-REQUESTS past 256 KiB.
                Put(request.requestor, property, utf8, 8, file_text.data(), static_cast<uint32_t>(file_text.size()));
                Notify(request, property);
            } else if (mode == "string-typed") {
                Put(request.requestor, property, string, 8, "caf\xe9 \xa0\xff\r\n", 9);
                Notify(request, property);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && waiting_for != XCB_NONE) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->atom == waiting_for && notify->state == XCB_PROPERTY_DELETE) {
                waiting_for = XCB_NONE;
                if (held.requestor != XCB_NONE)
                    AnswerHeld(held, mode == "stray-notify" ? "right text\r\n" : "after the image\r\n");
            }
        } else if (type == XCB_PROPERTY_NOTIFY && is_incr) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == incr_requestor && notify->atom == incr_property &&
                notify->state == XCB_PROPERTY_DELETE && mode != "incr-stall") {
                const bool counted = mode == "incr-split" || mode == "incr-slow" || mode == "incr-handover";
                if (counted && chunks_sent == incr_chunks) {
                    Put(incr_requestor, incr_property, utf8, 8, "", 0); // the end
                } else if (counted && chunks_sent > incr_chunks) {
                    // done; this is the deletion of the end marker
                } else if (mode == "incr-split") {
                    const std::string chunk(4000, static_cast<char>('a' + chunks_sent % 26));
                    Put(incr_requestor, incr_property, utf8, 8, chunk.data(), 2000);
                    xcb_change_property(
                        c, XCB_PROP_MODE_APPEND, incr_requestor, incr_property, utf8, 8, 2000, chunk.data() + 2000);
                } else if (mode == "incr-slow" || mode == "incr-handover") {
                    if (mode == "incr-slow")
                        usleep(700 * 1000);
                    const std::string chunk = std::string(mode == "incr-slow" ? "slow " : "") + "chunk " +
                        std::to_string(chunks_sent) + "\r\n";
                    Put(incr_requestor, incr_property, utf8, 8, chunk.data(), static_cast<uint32_t>(chunk.size()));
                    if (mode == "incr-handover" && chunks_sent == 0) {
                        const xcb_window_t heir = xcb_generate_id(c);
                        xcb_create_window(c,
                                          XCB_COPY_FROM_PARENT,
                                          heir,
                                          screens.data->root,
                                          0,
                                          0,
                                          1,
                                          1,
                                          0,
                                          XCB_WINDOW_CLASS_INPUT_ONLY,
                                          XCB_COPY_FROM_PARENT,
                                          0,
                                          nullptr);
                        xcb_set_selection_owner(c, heir, clipboard, XCB_CURRENT_TIME);
                    }
                } else if (chunks_sent == 0) {
                    Put(incr_requestor, incr_property, utf8, 8, "first chunk\r\n", 13);
                } else if (mode == "incr-bad-type" && chunks_sent == 1) {
                    const uint32_t not_text[] = {1, 2};
                    Put(incr_requestor, incr_property, XCB_ATOM_INTEGER, 32, not_text, 2);
                }
                ++chunks_sent;
                xcb_flush(c);
                if (mode == "die-after-first-chunk" && chunks_sent == 1) {
                    std::free(event);
                    // Leave at once, mid-transfer, as a crashing owner would.
                    std::_Exit(0);
                }
            }
        }
        std::free(event);
    }
    return 0;
}
