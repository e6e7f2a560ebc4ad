// Says which window owns CLIPBOARD on $DISPLAY (0 for none), and the size
// of the server's root window, by which a test knows that its own server
// answered, and exits. The tests ask through this program, which they end
// at their own time limit, since xcb waits for the server's set-up and
// answers without one.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "selection_owner: cannot connect\n");
        return 2;
    }
    int status = 2;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (atom) {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (reply) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            std::printf("%u %ux%u\n", reply->owner, screen->width_in_pixels, screen->height_in_pixels);
            status = 0;
        }
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(c);
    return status;
}
