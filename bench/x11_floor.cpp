// The floor for reading the X11 clipboard: only the transfer. It asks the
// CLIPBOARD owner for UTF8_STRING, takes the answer (whole or in INCR
// chunks) into one growing buffer and writes it with one write: no copy, no
// CR LF conversion, no bounds, no checks beyond what it needs to finish.
// Exits 1 when there is no text. For benchmarks only.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

xcb_connection_t* c;
char* text = nullptr;
size_t size = 0;
size_t capacity = 0;

xcb_atom_t Intern(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Appends the property's value, deleting it; its type and length come back.
bool Take(xcb_window_t window, xcb_atom_t property, xcb_atom_t* type, size_t* length)
{
    *length = 0;
    uint32_t offset = 0;
    for (;;) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20), nullptr);
        if (!reply)
            return false;
        *type = reply->type;
        const size_t n = static_cast<size_t>(xcb_get_property_value_length(reply));
        if (size + n > capacity) {
            capacity = (size + n) * 3 / 2 + 4096;
            text = static_cast<char*>(std::realloc(text, capacity));
        }
        std::memcpy(text + size, xcb_get_property_value(reply), n);
        size += n;
        *length += n;
        offset += static_cast<uint32_t>(n / 4);
        const bool more = reply->bytes_after != 0;
        std::free(reply);
        if (!more)
            return true;
    }
}

} // namespace

int main()
{
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t clipboard = Intern("CLIPBOARD");
    const xcb_atom_t utf8 = Intern("UTF8_STRING");
    const xcb_atom_t incr = Intern("INCR");
    const xcb_atom_t property = Intern("FLOOR_SELECTION");
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      window,
                      screen->root,
                      0,
                      0,
                      1,
                      1,
                      0,
                      XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK,
                      &events);
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);

    bool incremental = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        xcb_atom_t got = XCB_NONE;
        size_t length = 0;
        if (type == XCB_SELECTION_NOTIFY && !incremental) {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->property == XCB_NONE)
                return 1;
            Take(window, property, &got, &length);
            if (got != incr) {
                std::free(event);
                break;
            }
            size -= length; // the INCR size hint is not text
            incremental = true;
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE) {
                Take(window, property, &got, &length);
                if (got != XCB_NONE && length == 0) {
                    std::free(event);
                    break;
                }
            }
        }
        std::free(event);
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(1, text + done, size - done);
        if (n <= 0)
            return 2;
        done += static_cast<size_t>(n);
    }
    xcb_disconnect(c);
    return 0;
}
