#include "PptxWriter.h"

#include <zip.h>

namespace converter::testing {

namespace {
constexpr const char* kNs =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

bool add(zipFile zip, const std::string& name, const std::string& text) {
  if (zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    return false;
  }
  const bool ok = zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}
}  // namespace

bool WritePptx(const std::filesystem::path& path, const std::string& presentationChildren,
               const std::string& presentationPartName) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  bool ok =
      add(zip, "[Content_Types].xml",
          xml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
                "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>") &&
      add(zip, "_rels/.rels",
          xml + "<Relationships xmlns=\"" + kRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelType +
              "officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>") &&
      add(zip, presentationPartName,
          xml + "<p:presentation" + kNs + "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>" +
              "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>" +
              presentationChildren + "</p:presentation>") &&
      add(zip, "ppt/_rels/presentation.xml.rels",
          xml + "<Relationships xmlns=\"" + kRelNs + "\"><Relationship Id=\"rId2\" Type=\"" + kRelType +
              "slide\" Target=\"slides/slide1.xml\"/></Relationships>") &&
      add(zip, "ppt/slides/slide1.xml",
          xml + "<p:sld" + kNs + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>" +
              "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title\"/><p:cNvSpPr/>" +
              "<p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>Quenth</a:t></a:r></a:p>" +
              "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>");
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace converter::testing
