// The pre-E4X XML classes: a document of element and text nodes parsed by XMLParser (natives in
// LegacyXMLGlue), written back out by toString.
package zorvel.xml {

[native(cls="XMLNodeClass")]
public class XMLNode {
    private static const ELEMENT: uint = 1;
    private static const TEXT: uint = 3;

    public var nodeType: uint;
    public var nodeName: String;
    public var nodeValue: String;
    public var parentNode: XMLNode;
    public var firstChild: XMLNode;
    public var lastChild: XMLNode;
    public var previousSibling: XMLNode;
    public var nextSibling: XMLNode;
    private var m_attributes: Object;
    private var m_children: Array;

    public function XMLNode(type: uint, value: String) {
        this.nodeType = type;
        if (type == XMLNode.ELEMENT) this.nodeName = value;
        else this.nodeValue = value;
        this.m_attributes = {};
        this.m_children = [];
    }

    // Each of " & ' < > as its entity reference.
    public static native function escapeXML(value: String): String;

    public function get attributes(): Object { return this.m_attributes; }
    public function set attributes(value: Object): void { this.m_attributes = value; }
    public function get childNodes(): Array { return this.m_children.slice(); }
    public function hasChildNodes(): Boolean { return this.m_children.length > 0; }

    public function appendChild(node: XMLNode): void { this.insertAt(node, -1); }
    public function insertBefore(node: XMLNode, before: XMLNode): void {
        this.insertAt(node, before != null && before.parentNode == this ? this.m_children.indexOf(before) : -1);
    }
    public function removeNode(): void {
        var parent: XMLNode = this.parentNode;
        if (parent == null) return;
        parent.m_children.splice(parent.m_children.indexOf(this), 1);
        parent.relink();
        this.parentNode = null;
        this.previousSibling = null;
        this.nextSibling = null;
    }
    public function cloneNode(deep: Boolean): XMLNode {
        var copy: XMLNode = new XMLNode(this.nodeType, this.nodeType == XMLNode.ELEMENT ? this.nodeName : this.nodeValue);
        for (var name: String in this.m_attributes) copy.m_attributes[name] = this.m_attributes[name];
        if (deep) {
            for (var i: int = 0; i < this.m_children.length; ++i) copy.appendChild(XMLNode(this.m_children[i]).cloneNode(true));
        }
        return copy;
    }

    public function toString(): String {
        if (this.nodeType == XMLNode.TEXT) return this.nodeValue != null ? XMLNode.escapeXML(this.nodeValue) : "";
        var inner: String = "";
        for (var i: int = 0; i < this.m_children.length; ++i) inner += XMLNode(this.m_children[i]).toString();
        if (this.nodeName == null) return inner;
        var text: String = "<" + this.nodeName;
        for (var name: String in this.m_attributes)
            text += " " + name + "=\"" + XMLNode.escapeXML(String(this.m_attributes[name])) + "\"";
        if (this.m_children.length == 0) return text + " />";
        return text + ">" + inner + "</" + this.nodeName + ">";
    }

    // Takes the node from where it is and puts it at the index (-1: last); a node never goes
    // below itself.
    private function insertAt(node: XMLNode, index: int): void {
        if (node == null) return;
        for (var up: XMLNode = this; up != null; up = up.parentNode) {
            if (up == node) return;
        }
        var before: XMLNode = index >= 0 ? XMLNode(this.m_children[index]) : null;
        if (before == node) return;
        node.removeNode();
        var at: int = before != null ? this.m_children.indexOf(before) : this.m_children.length;
        this.m_children.splice(at, 0, node);
        node.parentNode = this;
        this.relink();
    }
    private function relink(): void {
        var count: int = this.m_children.length;
        this.firstChild = count > 0 ? XMLNode(this.m_children[0]) : null;
        this.lastChild = count > 0 ? XMLNode(this.m_children[count - 1]) : null;
        for (var i: int = 0; i < count; ++i) {
            var node: XMLNode = XMLNode(this.m_children[i]);
            node.previousSibling = i > 0 ? XMLNode(this.m_children[i - 1]) : null;
            node.nextSibling = i + 1 < count ? XMLNode(this.m_children[i + 1]) : null;
        }
    }
}

public class XMLDocument extends XMLNode {
    private static const END_OF_INPUT: int = -1;
    private static const ELEMENT_TOKEN: uint = 1;
    private static const TEXT_TOKEN: uint = 3;
    private static const CDATA_TOKEN: uint = 4;
    private static const DOCTYPE_TOKEN: uint = 10;
    private static const DECLARATION_TOKEN: uint = 13;

    public var ignoreWhite: Boolean = false;
    public var xmlDecl: Object = null;
    public var docTypeDecl: Object = null;
    public var idMap: Object = {};

    public function XMLDocument(source: String = null) {
        super(1, null);
        if (source != null) this.parseXML(source);
    }
    public function createElement(name: String): XMLNode { return new XMLNode(1, name); }
    public function createTextNode(text: String): XMLNode { return new XMLNode(3, text); }

    // Replaces the document's content with the source's; a malformed token ends the parse with
    // what came before it.
    public function parseXML(source: String): void {
        while (this.firstChild != null) this.firstChild.removeNode();
        this.xmlDecl = null;
        this.docTypeDecl = null;
        var parser: XMLParser = new XMLParser();
        var tag: XMLTag = new XMLTag();
        parser.startParse(source, this.ignoreWhite);
        var current: XMLNode = this;
        while (parser.getNext(tag) == 0) {
            if (tag.type == XMLDocument.ELEMENT_TOKEN) {
                if (tag.value.charAt(0) == "/") {
                    if (current == this || current.nodeName != tag.value.substring(1)) return;
                    current = current.parentNode;
                    continue;
                }
                var element: XMLNode = new XMLNode(1, tag.value);
                if (tag.attrs != null) {
                    for (var name: String in tag.attrs) element.attributes[name] = tag.attrs[name];
                    if (tag.attrs.id != undefined) this.idMap[tag.attrs.id] = element;
                }
                current.appendChild(element);
                if (!tag.empty) current = element;
            } else if (tag.type == XMLDocument.TEXT_TOKEN || tag.type == XMLDocument.CDATA_TOKEN) {
                current.appendChild(new XMLNode(3, tag.value));
            } else if (tag.type == XMLDocument.DECLARATION_TOKEN) {
                // The token holds what stands between "<?" and "?>".
                this.xmlDecl = "<?" + tag.value + "?>";
            } else if (tag.type == XMLDocument.DOCTYPE_TOKEN) {
                this.docTypeDecl = tag.value;
            }
        }
    }

    override public function toString(): String {
        var head: String = (this.xmlDecl != null ? String(this.xmlDecl) : "") +
                           (this.docTypeDecl != null ? String(this.docTypeDecl) : "");
        return head + super.toString();
    }
}

// A pull parser over a string: one token a call into an XMLTag, 0 for a token, -1 at the end,
// another negative code for malformed input.
[native(cls="XMLParserClass", instance="XMLParserObject")]
public class XMLParser {
    public native function startParse(source: String, ignoreWhite: Boolean): void;
    public native function getNext(tag: XMLTag): int;
}

[native(cls="XMLTagClass", instance="XMLTagObject")]
public class XMLTag {
    public native function get type(): uint;
    public native function set type(value: uint): void;
    public native function get empty(): Boolean;
    public native function set empty(value: Boolean): void;
    public native function get value(): String;
    public native function set value(value: String): void;
    public native function get attrs(): *;
    public native function set attrs(value: *): void;
}

}
