// The driver's input commands: a finger on a button ("press"), a finger on a scene
// object ("tap"), the pointer itself ("pointer") and typing into an input field ("type").
// Presses and taps go through Input, the UI layer and the touch on colliders exactly as
// a finger would, so a button on a canvas with input off does not react to them either.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "army/Sides.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/Tape.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Buttons.h"
#include "ui/ScrollList.h"

namespace {

// The button numbers handed to Input. A press or tap uses the primary one; the secondary is
// reached through "pointer".
constexpr int kPrimary = 0;
constexpr int kSecondary = 1;

// Gives nullptr for an absent member and for an explicit null alike. The pointer leads into cmd,
// so it must not outlive the command.
const Json* member(const Json& cmd, const char* name) {
  auto it = cmd.find(name);
  return it == cmd.end() || it->is_null() ? nullptr : &*it;
}

// An optional text that is absent comes back empty, so callers cannot tell it from "" and treat
// both as not given.
std::string stringArg(const Json& cmd, const char* name, bool required) {
  const Json* v = member(cmd, name);
  if (!v) {
    if (required) throw DriverError(std::string("\"") + name + "\" is missing");
    return {};
  }
  if (!v->is_string()) throw DriverError(std::string("\"") + name + "\" must be a text");
  return v->get<std::string>();
}

// [x, y] or [x, y, z] of finite numbers.
std::vector<float> numbersArg(const Json& v, const char* name, size_t count) {
  // The count must match exactly: a screen point with three numbers is refused, not cut short.
  if (!v.is_array() || v.size() != count)
    throw DriverError(std::string("\"") + name + "\" must be a list of " + std::to_string(count) + " numbers");
  std::vector<float> out;
  for (const Json& n : v) {
    // The value is tested as a double before it is narrowed to float, and the limit of 1e7 applies
    // in both directions.
    if (!n.is_number() || !std::isfinite(n.get<double>()) || std::fabs(n.get<double>()) > 1e7)
      throw DriverError(std::string("\"") + name + "\" must be a list of " + std::to_string(count) + " numbers");
    out.push_back(n.get<float>());
  }
  return out;
}

Json screenJson(Vec2 p) { return Json::array({p.x, p.y}); }

// The canvas at the top of the tree an object belongs to, or its nearest one.
const Canvas* canvasAbove(const GameObject& obj) {
  // The walk starts at the object itself and ends at the first canvas it meets, so with nested
  // canvases the innermost one is returned.
  for (const GameObject* o = &obj; o; o = o->parent())
    if (const Canvas* c = o->getComponent<Canvas>()) return c;
  return nullptr;
}

// Unlike canvasAbove this does not stop at the nearest canvas: one canvas with input off anywhere
// up the tree is enough to block the button.
bool inputOffAbove(const GameObject& obj) {
  for (const GameObject* o = &obj; o; o = o->parent())
    if (const Canvas* c = o->getComponent<Canvas>(); c && !c->inputEnabled) return true;
  return false;
}

Vec2 centreOf(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The part of `r` inside `window`; empty (zero width or height) when they do not meet.
Rect intersect(const Rect& r, const Rect& window) {
  const float x0 = std::max(r.x, window.x), y0 = std::max(r.y, window.y);
  const float x1 = std::min(r.x + r.width, window.x + window.width);
  const float y1 = std::min(r.y + r.height, window.y + window.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool empty(const Rect& r) { return !(r.width > 0.5f && r.height > 0.5f); }

// Where a finger can reach the button: its rectangle within the screen and within the
// window of every scrolling list it lies in. Sets `why` when nothing of it is reachable.
Rect reachablePart(const GameObject& obj, std::string& why) {
  const Rect screen{0, 0, static_cast<float>(Screen::width), static_cast<float>(Screen::height)};
  Rect part = intersect(UISystem::rectOf(obj), screen);
  if (empty(part)) {
    why = "the button \"" + obj.path() + "\" is off the screen";
    return part;
  }
  for (const GameObject* o = obj.parent(); o; o = o->parent()) {
    const ScrollList* list = o->getComponent<ScrollList>();
    if (!list || !list->enabled) continue;
    part = intersect(part, UISystem::rectOf(*o));
    if (empty(part)) {
      why = "the button \"" + obj.path() + "\" is outside the window of the scrolling list \"" + o->path() +
            "\": scroll the list first";
      return part;
    }
  }
  return part;
}

// A primary press and its release at one screen point, a frame each.
void fingerAt(Driver& driver, Vec2 screen, float dt) {
  // Press and release need a frame each so that the game sees the button go down in one step and
  // up in the next. A press or tap therefore moves game time on by two frames.
  Input::setPointer(screen);
  Input::press(kPrimary);
  driver.stepFrames(1, dt);
  // Set again so that the release happens at the same point, whatever the first frame did with the
  // pointer.
  Input::setPointer(screen);
  Input::release(kPrimary);
  driver.stepFrames(1, dt);
}

// The object belongs to the world, and the frames a press runs may remove it, so read what you
// need from it beforehand.
struct PressTarget {
  GameObject* obj = nullptr;
  Vec2 point{};
};

// Why a shown button cannot be pressed, or empty when it can: at the centre of the part
// of it a finger reaches, which is put in `point`.
std::string pressRefusal(const GameObject& obj, const UIButton& button, Vec2& point) {
  if (!button.interactable) return "the button \"" + obj.path() + "\" is not interactable";
  if (inputOffAbove(obj)) {
    const Canvas* c = canvasAbove(obj);
    return "input is off on the canvas \"" + (c ? c->gameObject()->path() : std::string("?")) + "\": the button \"" +
           obj.path() + "\" does not react";
  }
  UISystem::layout(World::current());
  std::string why;
  const Rect reachable = reachablePart(obj, why);
  if (!why.empty()) return why;
  const Vec2 p = centreOf(reachable);
  point = p;
  if (UISystem::buttonAt(p) != &button) {
    GameObject* top = UISystem::hit(p, true);
    return "the button \"" + obj.path() + "\" is covered by \"" + (top ? top->path() : std::string("nothing")) + "\"";
  }
  return {};
}

PressTarget findPressTarget(World& world, const Json& cmd) {
  const std::string action = stringArg(cmd, "action", false);
  const std::string name = stringArg(cmd, "name", false);
  const std::string path = stringArg(cmd, "path", false);
  if (action.empty() && path.empty()) throw DriverError("\"action\" or \"path\" is missing");
  if (!action.empty() && !Buttons::actionNamed(action)) throw DriverError("unknown action \"" + action + "\"");

  auto matches = [&](const GameObject& obj, const UIButton& b) {
    if (!action.empty() && b.action != action) return false;
    if (!name.empty() && obj.name != name) return false;
    if (!path.empty() && obj.path() != path) return false;
    return true;
  };
  std::string refusal;
  for (GameObject* obj : UISystem::visibleElements(world)) {
    const UIButton* b = obj->getComponent<UIButton>();
    if (!b || !b->enabled || !matches(*obj, *b)) continue;
    Vec2 point{};
    std::string why = pressRefusal(*obj, *b, point);
    if (why.empty()) return {obj, point};
    if (refusal.empty()) refusal = std::move(why);
  }
  if (!refusal.empty()) throw DriverError(refusal);
  std::string what = !path.empty() ? "\"" + path + "\"" : "bound to \"" + action + "\"";
  if (!name.empty()) what += " named \"" + name + "\"";
  throw DriverError("no visible button " + what);
}

Json press(Driver& driver, const Json& cmd) {
  World& world = driver.game().world();
  PressTarget target = findPressTarget(world, cmd);
  // Copied before the finger goes down, because the press may close the window the button sits in
  // and destroy the object.
  const std::string path = target.obj->path();
  fingerAt(driver, target.point, driver.frameTime());
  Json r{{"ok", true}, {"path", path}, {"screen", screenJson(target.point)}};
  r["time"] = world.time();
  return r;
}

// The object a touch at this screen point goes to, as the touch on colliders sees it.
GameObject* touchedAt(Vec2 screen) {
  Camera* cam = Camera::main();
  RaycastHit hit;
  if (!cam || !Physics::raycast(cam->screenPointToRay(screen), cam->farClipPlane, hit, Physics::kDefaultRaycastLayers,
                                QueryTriggers::Include))
    return nullptr;
  Rigidbody* rb = hit.rigidbody();
  return rb ? rb->gameObject() : hit.gameObject();
}

// Where a finger goes to touch the object: the centre of its solid collider.
Vec3 aimPoint(const GameObject& obj) {
  // Spheres are passed over at first. If no other enabled collider exists, the first collider of
  // whatever shape serves, and without one the object's own position.
  for (const Collider* c : obj.getComponents<Collider>())
    if (c->enabled && c->shape() != Collider::Shape::Sphere) return c->worldCenter();
  if (const Collider* c = obj.getComponent<Collider>()) return c->worldCenter();
  return obj.transform.position();
}

Json tap(Driver& driver, const Json& cmd) {
  World& world = driver.game().world();
  const std::string name = stringArg(cmd, "object", true);
  std::string side = stringArg(cmd, "side", false);
  if (side.empty()) side = sides::kOwn;
  if (side != sides::kOwn && side != sides::kEnemy)
    throw DriverError(std::string("\"side\" must be \"") + sides::kOwn + "\" or \"" + sides::kEnemy + "\"");
  GameObject* container = world.find(side);
  // The search stays inside the chosen side's container, so objects of the same name on the other
  // side do not get in the way.
  GameObject* obj = container ? container->find(name) : nullptr;
  if (!obj || !obj->activeInHierarchy()) throw DriverError("no object \"" + name + "\" under \"" + side + "\"");
  Camera* cam = Camera::main();
  if (!cam) throw DriverError("the scene has no main camera");

  // Must come before the collider centre is read and the ray is cast, so that both work with where
  // the objects stand now.
  Physics::syncTransforms();
  const Vec3 s = cam->worldToScreenPoint(aimPoint(*obj));
  const Vec2 screen{s.x, s.y};
  // A depth of zero or less means behind the camera, where x and y could still fall within the
  // screen. Points exactly on the edge are accepted.
  if (s.z <= 0 || s.x < 0 || s.y < 0 || s.x > static_cast<float>(Screen::width) ||
      s.y > static_cast<float>(Screen::height))
    throw DriverError("\"" + name + "\" is not on the screen");
  GameObject* touched = touchedAt(screen);
  // The finger goes down after a trial ray has hit this very object; anything standing in front
  // makes the command fail without a frame being run.
  if (touched != obj)
    throw DriverError("a touch on \"" + name + "\" lands on \"" + (touched ? touched->path() : std::string("nothing")) +
                      "\"");
  // Asked before the finger goes down, since the two frames may change the interface. It is merely
  // reported: a tap over the UI still goes ahead.
  const bool overUI = UISystem::isPointerOverUI(screen);
  fingerAt(driver, screen, driver.frameTime());
  Json r{{"ok", true}, {"screen", screenJson(screen)}, {"overUI", overUI}};
  r["time"] = world.time();
  return r;
}

void applyButton(const Json& cmd, const char* name, int button) {
  const Json* v = member(cmd, name);
  // Absent or null leaves this button as it is.
  if (!v) return;
  // A value that is not a text becomes "", which matches none of the states and is refused below.
  const std::string state = v->is_string() ? v->get<std::string>() : "";
  if (state == "down") Input::press(button);
  else if (state == "up") Input::release(button);
  else if (state == "held") Input::hold(button);
  else throw DriverError(std::string("\"") + name + "\" must be \"down\", \"up\", \"held\" or null");
}

Json pointer(Driver&, const Json& cmd) {
  const Json* world = member(cmd, "world");
  const Json* screen = member(cmd, "screen");
  if (world && screen) throw DriverError("give \"world\" or \"screen\", not both");
  // Everything is checked before anything is set: a refused command changes nothing.
  for (const char* b : {"primary", "secondary"})
    if (const Json* v = member(cmd, b); v && !(v->is_string() && (*v == "down" || *v == "up" || *v == "held")))
      throw DriverError(std::string("\"") + b + "\" must be \"down\", \"up\", \"held\" or null");
  // "second": a second finger at a screen point, or "up" to lift it.
  const Json* second = member(cmd, "second");
  std::optional<Vec2> secondAt;
  if (second && !(second->is_string() && *second == "up")) {
    if (!second->is_array()) throw DriverError("\"second\" must be [x, y] or \"up\"");
    std::vector<float> p = numbersArg(*second, "second", 2);
    secondAt = Vec2{p[0], p[1]};
  }
  // "wheel": notches the mouse wheel turns before the next frame.
  const Json* wheel = member(cmd, "wheel");
  if (wheel && !(wheel->is_number() && std::isfinite(wheel->get<double>()) && std::fabs(wheel->get<double>()) <= 100))
    throw DriverError("\"wheel\" must be a number of notches from -100 to 100");
  std::optional<Vec2> at;
  if (screen) {
    std::vector<float> p = numbersArg(*screen, "screen", 2);
    at = Vec2{p[0], p[1]};
  } else if (world) {
    std::vector<float> p = numbersArg(*world, "world", 3);
    Camera* cam = Camera::main();
    if (!cam) throw DriverError("the scene has no main camera");
    const Vec3 s = cam->worldToScreenPoint({p[0], p[1], p[2]});
    if (s.z <= 0) throw DriverError("the point is behind the camera");
    at = Vec2{s.x, s.y};
  }
  if (at) Input::setPointer(*at);
  applyButton(cmd, "primary", kPrimary);
  applyButton(cmd, "secondary", kSecondary);
  if (secondAt) Input::setSecondTouch(*secondAt);
  else if (second) Input::liftSecondTouch();
  if (wheel) Input::scroll(wheel->get<float>());
  Json out{{"ok", true}, {"screen", screenJson(Input::mousePosition())}};
  if (Input::secondTouch()) out["second"] = screenJson(Input::secondTouchPosition());
  return out;
}

Json type(Driver& driver, const Json& cmd) {
  const std::string path = stringArg(cmd, "path", true);
  const Json* text = member(cmd, "text");
  if (!text || !text->is_string()) throw DriverError("\"text\" must be a text");
  GameObject* obj = driver.game().world().find(path);
  InputField* field = obj ? obj->getComponent<InputField>() : nullptr;
  if (!field) throw DriverError("no input field at \"" + path + "\"");
  if (!field->isActiveAndEnabled()) throw DriverError("the input field \"" + path + "\" is not shown");
  field->setText(text->get<std::string>());
  tape::typed(path, field->text);
  return Json{{"ok", true}, {"text", field->text}};
}

}  // namespace

// Called while the Driver is still being constructed and before the scene has had its first frame,
// so it may register handlers but must not touch the game. Registering a name that is already in
// the table replaces the earlier handler.
void addInputCommands(Driver& driver) {
  driver.addCommand("press", [&driver](const Json& cmd) { return press(driver, cmd); });
  driver.addCommand("tap", [&driver](const Json& cmd) { return tap(driver, cmd); });
  driver.addCommand("pointer", [&driver](const Json& cmd) { return pointer(driver, cmd); });
  driver.addCommand("type", [&driver](const Json& cmd) { return type(driver, cmd); });
}
