#pragma once

// The data-control device of one seat and what it announces: the offers,
// their MIME types, which of them is the clipboard's, and whether that
// changed once the text was asked for.

#include "linux/text_types.hpp"
#include "protocol.hpp"
#include "requests.hpp"

#include <memory>
#include <string>
#include <vector>

namespace linux_clipboard::wayland {

struct Offer {
    explicit Offer(wl_proxy* offer)
        : object(offer)
    {
    }

    // The best text type offered, or null; `offered_as` is its name as the
    // owner spelled it, which is the one to ask for.
    const TextType* BestTextType(const char*& offered_as) const;

    Object<kOfferDestroy> object;
    unsigned text_types = 0; // bit i: kWaylandTextTypes[i] is offered
    std::string spelled[kWaylandTextTypeCount];
};

class Device {
public:
    Device(wl_proxy* manager, const Protocol& protocol, wl_proxy* seat);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The clipboard's offer, or null when it is empty.
    const Offer* Selection() const { return selection_; }
    // The compositor took the device away.
    bool Finished() const { return finished_; }

    // Counts the selection events. A reader notes it when it asks for the
    // text: any later one means that the owner it reads from is gone or has
    // been replaced, and its text may not be whole.
    unsigned Generation() const { return selection_events_; }
    bool Lost(unsigned generation) const { return selection_events_ != generation || finished_; }

private:
    // Typed as the ext protocol's; wlroots' objects arrive through the same
    // table, as the same kind of proxy.
    static void DataOffer(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id);
    static void OfferType(void* data, ext_data_control_offer_v1*, const char* mime_type);
    static void NewSelection(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id);
    static void PrimarySelection(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id);
    static void DeviceFinished(void* data, ext_data_control_device_v1*);

    Offer* Find(wl_proxy* proxy) const;
    void Drop(Offer* offer);

    Object<kDeviceDestroy> device_;              // destroyed after its offers
    std::vector<std::unique_ptr<Offer>> offers_; // live offer objects
    Offer* selection_ = nullptr;
    unsigned selection_events_ = 0;
    bool finished_ = false;
};

} // namespace linux_clipboard::wayland
