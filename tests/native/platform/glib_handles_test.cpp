// The handle owners free what they hold exactly once and nothing they do not hold: a reference
// counted on a real GObject, a release counted on a C handle of our own.

#include "platform/linux/glib_handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace quillet::glib {
namespace {

int g_released = 0;
void count_release(int*) { ++g_released; }
using Counted = Handle<int, count_release>;

guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

// A GObject the test holds one reference of its own to, and sees finalised.
struct Probe {
  Probe() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalised);
  }
  ~Probe() {
    if (!finalised) g_object_unref(object);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  GObject* object;
  bool finalised = false;
};

TEST(Handle, ReleasesWhatItHoldsOnceAndNeverNull) {
  int a = 0, b = 0;
  g_released = 0;
  {
    Counted none;
    Counted held(&a);
    Counted moved = std::move(held);
    EXPECT_EQ(g_released, 0);
    moved.reset(&b);  // the old one goes now
    EXPECT_EQ(g_released, 1);
    (void)moved.release();  // handed on: not ours to free any more
  }
  EXPECT_EQ(g_released, 1);
}

TEST(GObjectPtr, OwnsOneReference) {
  Probe probe;
  {
    GObjectPtr<GObject> mine = ref_object(probe.object);
    EXPECT_EQ(refs(probe.object), 2u);
    GObjectPtr<GObject> moved = std::move(mine);
    EXPECT_EQ(refs(probe.object), 2u);
  }
  EXPECT_EQ(refs(probe.object), 1u);
  EXPECT_EQ(ref_object<GObject>(nullptr), nullptr);

  // An owner given the only reference finalises the object when it goes.
  Probe adopted;
  { GObjectPtr<GObject> owner(adopted.object); }
  EXPECT_TRUE(adopted.finalised);
}

// A C function with an out parameter, as GLib writes them.
gboolean fill(GError** error, bool fail) {
  if (!fail) return TRUE;
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "it failed");
  return FALSE;
}

void write_object(GObject** out_object, GObject* object) {
  *out_object = object != nullptr ? G_OBJECT(g_object_ref(object)) : nullptr;
}

TEST(OutParam, TheOwnerTakesWhatTheCallWrote) {
  GErrorPtr error;
  EXPECT_FALSE(fill(out(error), true));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(message_of(error), "it failed");
  // A second call that writes nothing leaves the owner empty, the first error released.
  EXPECT_TRUE(fill(out(error), false));
  EXPECT_EQ(error, nullptr);
  EXPECT_STREQ(message_of(error), "unknown error");

  Probe first, second;
  GObjectPtr<GObject> object;
  write_object(out(object), first.object);
  EXPECT_EQ(object.get(), first.object);
  EXPECT_EQ(refs(first.object), 2u);
  write_object(out(object), second.object);
  EXPECT_EQ(refs(first.object), 1u);
  EXPECT_EQ(refs(second.object), 2u);
}

}  // namespace
}  // namespace quillet::glib
