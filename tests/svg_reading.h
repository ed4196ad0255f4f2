// Reading a picture back for the tests: elements by name and class or by id, their text, and the
// map from data to pixels that an axis's tick labels give.
#pragma once

#include <tinyxml2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace procrustes::plot::test {

inline void WalkElements(const tinyxml2::XMLElement* element,
                         const std::function<void(const tinyxml2::XMLElement*)>& visit) {
  for (; element != nullptr; element = element->NextSiblingElement()) {
    visit(element);
    WalkElements(element->FirstChildElement(), visit);
  }
}

// Elements of the given name and class under `root`, in document order.
inline std::vector<const tinyxml2::XMLElement*> ElementsOf(const tinyxml2::XMLElement* root,
                                                           const char* name, const char* cls) {
  std::vector<const tinyxml2::XMLElement*> found;
  WalkElements(root->FirstChildElement(), [&](const tinyxml2::XMLElement* e) {
    const char* c = e->Attribute("class");
    if (std::strcmp(e->Name(), name) == 0 && c != nullptr && std::strcmp(c, cls) == 0)
      found.push_back(e);
  });
  return found;
}

inline const tinyxml2::XMLElement* ElementById(const tinyxml2::XMLElement* root, const char* id) {
  const tinyxml2::XMLElement* found = nullptr;
  WalkElements(root, [&](const tinyxml2::XMLElement* e) {
    if (e->Attribute("id", id)) found = e;
  });
  return found;
}

inline std::string TextOf(const tinyxml2::XMLElement* e) {
  std::string text;
  for (const tinyxml2::XMLNode* node = e->FirstChild(); node != nullptr;
       node = node->NextSibling()) {
    if (node->ToText() != nullptr) text += node->Value();
    if (node->ToElement() != nullptr) text += TextOf(node->ToElement());
  }
  return text;
}

inline double NumberOf(const tinyxml2::XMLElement* e, const char* attribute) {
  return e->DoubleAttribute(attribute, NAN);
}

// pixel = offset + scale · value, from the first and last tick labels of one axis of a panel
// ("x-tick" texts at their x, "y-tick" at their y less the 3.5 that sets the baseline).
struct AxisMap {
  double offset = NAN, scale = NAN;
  double operator()(double value) const { return offset + scale * value; }
};

inline AxisMap MapOfTicks(const tinyxml2::XMLElement* panel, const char* cls) {
  const std::vector<const tinyxml2::XMLElement*> ticks = ElementsOf(panel, "text", cls);
  AxisMap map;
  if (ticks.size() < 2) return map;
  const bool x = std::strcmp(cls, "x-tick") == 0;
  auto at = [&](const tinyxml2::XMLElement* t) {
    return x ? NumberOf(t, "x") : NumberOf(t, "y") - 3.5;
  };
  const double v0 = std::stod(TextOf(ticks.front())), v1 = std::stod(TextOf(ticks.back()));
  map.scale = (at(ticks.back()) - at(ticks.front())) / (v1 - v0);
  map.offset = at(ticks.front()) - map.scale * v0;
  return map;
}

}  // namespace procrustes::plot::test
