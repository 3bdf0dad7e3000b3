// The development host's "xml" table: Windows' own XmlLite reader (DTD
// processing left prohibited, its default) turned into the host's node
// records. xmllite.dll is loaded at run time because the cross tool chain
// ships its header without an import library.
#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <string>

#include "tables/xml_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tables/tables.h"
#include "tables/xml_bytes.h"
#include "transcript/code_page.h"
#include "transcript/transcript_sink.h"

namespace {

// ---- A read-only stream over the document's bytes ----

class ByteStream final : public ISequentialStream {
public:
    // A new stream starts with one reference, which belongs to whoever created it.
    explicit ByteStream(std::string bytes) : bytes_(std::move(bytes)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream)) {
            *out = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local variable because refs_ is gone once the object has deleted
        // itself.
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        // position_ only moves by what was copied, so it never passes the size and the subtraction
        // cannot wrap. With 10 bytes left and 4096 asked for, 10 are copied and S_FALSE reports
        // the short read.
        std::size_t n = std::min<std::size_t>(size, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (read != nullptr) *read = static_cast<ULONG>(n);
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

private:
    // Private, so that a stream can end only through Release and cannot be made on the stack.
    ~ByteStream() = default;
    LONG refs_ = 1;
    std::string bytes_;
    std::size_t position_ = 0;
};

// Gives back one COM reference. unique_ptr does not call its deleter for a null pointer, so no
// check is needed here.
struct ComRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease>;

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// The full path of a DLL in the system folder, never one found elsewhere.
std::wstring system_dll_path(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the length leaves out the NUL. A value of MAX_PATH or more means that the folder
    // did not fit, and the empty path then keeps LoadLibraryW from being called.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\" + name;
}

CreateXmlReaderFunction create_xml_reader() {
    // Initialised once, even when several threads parse at the same time. A failure is remembered
    // too, so a missing DLL is not looked for again. The library is never freed, which keeps the
    // function pointer valid.
    static CreateXmlReaderFunction function = [] {
        // From the system folder by its full path: a copy beside the host or
        // in the current folder is never the one loaded.
        const std::wstring path = system_dll_path(L"xmllite.dll");
        HMODULE library = path.empty() ? nullptr : LoadLibraryW(path.c_str());
        return library == nullptr ? nullptr
                                  : reinterpret_cast<CreateXmlReaderFunction>(
                                        reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")));
    }();
    return function;
}

// ---- The tree ----

// One parsed document: the records the plug-in walks, owned in containers
// whose elements never move, released together.
struct XmlTree {
    // `document` and the links point into the containers below. A deque keeps its elements in
    // place when it grows at the end, which a vector would not, so these pointers stay good until
    // the tree is destroyed.
    XmlDocument document{};
    std::deque<XmlNode> nodes;
    std::deque<XmlLink> links;
    std::deque<std::string> texts;
};

// Builds the tree from the reader's events with a stack of open elements. For <a>x<b/></a> the
// root gets the child "a", and "a" gets "x" and then "b". Once a call has returned false,
// failure() says why and the tree is to be dropped.
class TreeBuilder {
public:
    explicit TreeBuilder(XmlTree& tree) : tree_(tree) {
        // A nameless root record sits at the bottom of the stack, so the document element is added
        // like any other child. It counts towards kXmlMaxNodes.
        XmlNode& root = tree_.nodes.emplace_back();
        tree_.document.root = &root;
        open_.push_back({&root, nullptr});
    }

    bool open_element(std::string name, bool empty) {
        XmlNode* node = add_child(std::move(name));
        if (node == nullptr) return false;
        ++elements_;
        // The reader sends no end event for an empty element. If it were pushed, it would stay
        // open and take the following siblings as its children.
        if (empty) return true;
        // The root entry is on the stack too, so its size equals the depth of the element being
        // opened, with the document element at 1. An element that would be held open at depth
        // kXmlMaxDepth + 1 is refused.
        if (static_cast<int>(open_.size()) > kXmlMaxDepth) {
            failure_ = "too deep";
            return false;
        }
        open_.push_back({node, nullptr});
        return true;
    }
    void close_element() {
        // The root entry is never popped, so add_child always finds a parent in open_.back().
        if (open_.size() > 1) open_.pop_back();
    }
    bool add_text(std::string text) { return add_child(std::move(text)) != nullptr; }

    // Needs at least one element and no open one, so empty input and input cut off inside an
    // element are not complete.
    bool complete() const { return elements_ > 0 && open_.size() == 1; }
    const char* failure() const { return failure_; }

private:
    // Remembering the last link lets a child be appended without walking the list of its siblings.
    struct Open {
        XmlNode* node;
        XmlLink* lastChild;
    };

    // Adds an element name or a text as the last child of the innermost open element. The limit is
    // checked first, so a refused child leaves the tree as it was.
    XmlNode* add_child(std::string text) {
        if (tree_.nodes.size() >= kXmlMaxNodes) {
            failure_ = "too many nodes";
            return nullptr;
        }
        XmlNode& node = tree_.nodes.emplace_back();
        // The pointer is taken from the string already stored in the deque. One taken from the
        // parameter could dangle, since a short string keeps its characters inside the object
        // itself.
        node.text = tree_.texts.emplace_back(std::move(text)).c_str();
        XmlLink& link = tree_.links.emplace_back();
        link.node = &node;
        Open& parent = open_.back();
        if (parent.lastChild == nullptr)
            parent.node->children = &link;
        else
            parent.lastChild->next = &link;
        parent.lastChild = &link;
        return &node;
    }

    XmlTree& tree_;
    std::vector<Open> open_;
    int elements_ = 0;
    const char* failure_ = nullptr;
};

std::string as_windows1252(const wchar_t* text, UINT length) {
    // wchar_t is UTF-16 on Windows.
    return utf16_to_cp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// Reads the whole document into `tree`. Null on success, else why it failed.
const char* read_document(const std::string& bytes, XmlTree& tree, HRESULT& hr) {
    // Set before anything can fail, so a failure that comes before the first COM call is recorded
    // with the code 0x00000000.
    hr = S_OK;
    CreateXmlReaderFunction create = create_xml_reader();
    if (create == nullptr) return "xmllite.dll is not available";
    IXmlReader* raw = nullptr;
    hr = create(__uuidof(IXmlReader), reinterpret_cast<void**>(&raw), nullptr);
    if (FAILED(hr)) return "the reader could not be created";
    // Takes over the reference that `create` returned, so every return from here on releases the
    // reader.
    ComPtr<IXmlReader> reader(raw);
    // Prohibited is the default; said again so that no later change slips it.
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    // The reader's own bound is a backstop one level beyond ours (readers
    // count the levels differently); ours decides.
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, kXmlMaxDepth + 1);
    std::string readable;
    if (!xml_bytes_for_reader(bytes, readable)) return "declared UTF-8 but is not";
    // ComPtr takes over the stream's first reference. The reader holds one of its own while it
    // uses the input, so the order in which the two are released does not matter.
    ComPtr<ByteStream> stream(new ByteStream(std::move(readable)));
    hr = reader->SetInput(stream.get());
    if (FAILED(hr)) return "the input was refused";

    TreeBuilder builder(tree);
    XmlNodeType type;
    // S_OK means one more node and S_FALSE the end of the input. Since S_FALSE is not a failure
    // code, the FAILED test after the loop catches only real errors.
    while ((hr = reader->Read(&type)) == S_OK) {
        const wchar_t* text = nullptr;
        UINT length = 0;
        bool kept = true;
        switch (type) {
        case XmlNodeType_Element: {
            bool empty = reader->IsEmptyElement();
            // The text belongs to the reader and is valid only until it moves on, so it is
            // converted into a string of our own at once. Attributes are not visited and leave no
            // record.
            reader->GetQualifiedName(&text, &length);
            kept = builder.open_element(as_windows1252(text, length), empty);
            break;
        }
        case XmlNodeType_EndElement: builder.close_element(); break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
            // Text and CDATA become the same kind of node. Next to each other they stay separate
            // children and are not joined.
            reader->GetValue(&text, &length);
            kept = builder.add_text(as_windows1252(text, length));
            break;
        default:  // declaration, comments, processing instructions, whitespace
            break;
        }
        if (!kept) return builder.failure();
    }
    // This code is a failure code as well, so it has to be tested before the general case, which
    // would call the document not well-formed.
    if (hr == static_cast<HRESULT>(SC_E_MAXELEMENTDEPTH)) return "too deep";
    if (FAILED(hr)) return "not well-formed";
    if (!builder.complete()) return "no complete root element";
    return nullptr;
}

// Guards g_trees, which owns each parsed tree until its release. The key is the tree's own
// address, the same value the plug-in gets as the document's handle.
std::mutex g_treesLock;
std::unordered_map<void*, std::unique_ptr<XmlTree>> g_trees;

XmlDocument* VCALL xml_parse(const char* text) {
    JsonFields fields;
    if (text == nullptr) {
        fields.null("result").text("reason", "no text");
        transcript_record("xmlParse", fields);
        return nullptr;
    }
    // Copies up to the first NUL, so the caller's buffer is not needed after the call.
    std::string bytes(text);
    fields.number("bytes", static_cast<long long>(bytes.size()));
    auto tree = std::make_unique<XmlTree>();
    HRESULT hr = S_OK;
    if (const char* failure = read_document(bytes, *tree, hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        fields.null("result").text("reason", failure).text("hresult", code);
        transcript_record("xmlParse", fields);
        return nullptr;
    }
    // The raw pointer is kept because `tree` is moved into the map below. Only the ownership
    // moves, the tree stays at its address, so the document returned is valid until xml_release is
    // called with its handle.
    XmlTree* held = tree.get();
    held->document.handle = held;
    // The count includes the nameless root, so <a/> is recorded as 2 nodes.
    fields.text("result", "ok").number("nodes", static_cast<long long>(held->nodes.size()));
    {
        std::lock_guard<std::mutex> lock(g_treesLock);
        g_trees.emplace(held, std::move(tree));
    }
    transcript_record("xmlParse", fields);
    return &held->document;
}

int VCALL xml_release(void* handle) {
    // Declared outside the locked block, so that a large tree is destroyed when the function
    // returns and not while other threads wait for the lock. A null, unknown or already released
    // handle finds nothing and gives 0.
    std::unique_ptr<XmlTree> tree;
    {
        std::lock_guard<std::mutex> lock(g_treesLock);
        auto found = g_trees.find(handle);
        if (found != g_trees.end()) {
            tree = std::move(found->second);
            g_trees.erase(found);
        }
    }
    JsonFields fields;
    fields.number("result", tree ? 1 : 0);
    transcript_record("xmlRelease", fields);
    return tree ? 1 : 0;
}

// Fills the first slot, so that xml_release and xml_parse keep their places in the table.
int VCALL xml_unused() { return 0; }

XmlFunctions g_functions = {reinterpret_cast<void*>(xml_unused), xml_release, xml_parse};

}  // namespace

// The number of documents parsed and not yet released, so a count that stays above zero shows that
// a plug-in still holds some.
std::size_t xml_documents_held() {
    std::lock_guard<std::mutex> lock(g_treesLock);
    return g_trees.size();
}

void** xml_table() { return reinterpret_cast<void**>(&g_functions); }
