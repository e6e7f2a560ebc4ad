/*
 * Tracks the offers a compositor announces and which of them is the clipboard's selection. Events
 * reach static callbacks with the Device or Offer as their data: DataOffer stores an offer,
 * OfferType records its text types, and the two selection events keep or drop it. offers_ owns the
 * offers; selection_ only points at one.
 */
#include "device.hpp"

#include "linux/diagnostics.hpp"

#include <cstring>

namespace linux_clipboard::wayland {

const TextType* Offer::BestTextType(const char*& offered_as) const
{
    // The table runs best first, so the lowest set bit wins: with bits 1 and 2 set, UTF8_STRING is
    // chosen over text/plain.
    for (unsigned i = 0; i < kWaylandTextTypeCount; ++i) {
        if (text_types & (1u << i)) {
            offered_as = spelled[i].c_str();
            return &kWaylandTextTypes[i];
        }
    }
    return nullptr;
}

Device::Device(wl_proxy* manager, const Protocol& protocol, wl_proxy* seat)
    : device_(GetDataDevice(manager, protocol, seat))
{
    static const DeviceListener listener{
        &Device::DataOffer, &Device::NewSelection, &Device::DeviceFinished, &Device::PrimarySelection};
    AddListener(device_.get(), listener, this);
}

void Device::DataOffer(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id)
{
    auto* self = static_cast<Device*>(data);
    auto offer = std::make_unique<Offer>(reinterpret_cast<wl_proxy*>(id));
    static const OfferListener listener{&Device::OfferType};
    // The listener keeps this raw pointer; moving the unique_ptr into offers_ leaves the Offer
    // itself at the same address.
    AddListener(offer->object.get(), listener, offer.get());
    self->offers_.push_back(std::move(offer));
}

void Device::OfferType(void* data, ext_data_control_offer_v1*, const char* mime_type)
{
    auto* offer = static_cast<Offer*>(data);
    Debug("Wayland: an offer has the type %s", mime_type);
    const TextType* type = TextTypeNamed(mime_type, kWaylandTextTypes, kWaylandTextTypeCount);
    const unsigned i = type ? static_cast<unsigned>(type - kWaylandTextTypes) : 0;
    // Several spellings can mean one entry; the first is kept, so that the owner is asked in words
    // it used.
    if (type && !(offer->text_types & (1u << i))) {
        offer->text_types |= 1u << i;
        offer->spelled[i] = mime_type;
    }
}

// A new selection replaces the offer of the old one, which is destroyed.
void Device::NewSelection(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id)
{
    auto* self = static_cast<Device*>(data);
    ++self->selection_events_;
    Offer* old = self->selection_;
    self->selection_ = self->Find(reinterpret_cast<wl_proxy*>(id));
    // A null id finds no offer, so selection_ becomes null and the old offer goes; an offer named
    // again must survive.
    if (old != self->selection_)
        self->Drop(old);
}

// Not the clipboard; its offer is not needed. Offers not yet named by either
// event are kept: the compositor may announce several before it says which
// is which.
void Device::PrimarySelection(void* data, ext_data_control_device_v1*, ext_data_control_offer_v1* id)
{
    auto* self = static_cast<Device*>(data);
    Offer* offer = self->Find(reinterpret_cast<wl_proxy*>(id));
    // An offer that is also the clipboard's selection stays, or selection_ would dangle.
    if (offer != self->selection_)
        self->Drop(offer);
}

void Device::DeviceFinished(void* data, ext_data_control_device_v1*) { static_cast<Device*>(data)->finished_ = true; }

Offer* Device::Find(wl_proxy* proxy) const
{
    for (const auto& offer : offers_)
        if (proxy && offer->object.get() == proxy)
            return offer.get();
    return nullptr;
}

void Device::Drop(Offer* offer)
{
    for (auto it = offers_.begin(); it != offers_.end(); ++it)
        if (it->get() == offer) {
            offers_.erase(it);
            // The erase invalidates the iterator, so the loop must end here.
            return;
        }
}

} // namespace linux_clipboard::wayland
