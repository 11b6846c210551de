// Content streams: pages and form XObjects, with the names under which they paint objects.
#pragma once

#include <array>
#include <map>
#include <string>

#include "output/pdf/pdfobject.h"
#include "output/pdf/pdfstream.h"

namespace pdf {

class Content : public BufferStreamObject {
 public:
  using Names = std::map<ObjectRef, std::string>;

  // Sizes in points; forms have none.
  Content(double width, double height);

  double GetWidth() const { return m_width; }
  double GetHeight() const { return m_height; }

  // "Img1", "Img2", ... in order of first request; a repeated request gives the same name.
  std::string XObjectName(ObjectRef object);
  // Paints an object into the unit square placed by ConcatMatrix; rotation in turns.
  void DrawXObject(ObjectRef object, double x, double y, double scaleX, double scaleY, double rotation);
  void ConcatMatrix(double x, double y, double scaleX, double scaleY, double rotation);

  const Names& XObjectNames() const { return m_xobjectNames; }
  Names& FontNames() { return m_fontNames; }
  const Names& FontNames() const { return m_fontNames; }
  // Keyed by the mask image's number; the resources map each name to its soft-mask state.
  Names& SoftMaskNames() { return m_softMaskNames; }
  const Names& SoftMaskNames() const { return m_softMaskNames; }

 private:
  double m_width;
  double m_height;
  Names m_xobjectNames;
  Names m_fontNames;
  Names m_softMaskNames;
};

class Page : public Content {
 public:
  Page(double width, double height) : Content(width, height) {}
};

class Form : public Content {
 public:
  using Matrix = std::array<double, 6>;
  static constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

  Form(double left, double right, double bottom, double top, const Matrix& matrix = kIdentity)
      : Content(0, 0), m_left(left), m_right(right), m_bottom(bottom), m_top(top), m_matrix(matrix) {}

  virtual bool IsGroup() const { return false; }
  virtual Dictionary GetGroupAttributes() const { return Dictionary(); }

  double GetLeft() const { return m_left; }
  double GetRight() const { return m_right; }
  double GetBottom() const { return m_bottom; }
  double GetTop() const { return m_top; }
  const Matrix& GetMatrix() const { return m_matrix; }

 private:
  double m_left, m_right, m_bottom, m_top;
  Matrix m_matrix;
};

class Group : public Form {
 public:
  using Form::Form;
};

class TransparencyGroup : public Group {
 public:
  using Group::Group;
  bool IsGroup() const override { return true; }
  Dictionary GetGroupAttributes() const override;
};

}  // namespace pdf
