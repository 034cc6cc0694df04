// Objects that keep their published properties in an XML file of their own, and the XML document
// storage under them (also used for the settings file).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The document's text on its way out (XMLObjects.cpp).
struct TXMLTextOut;

// One element of a document. An element either holds a value or has child elements.
struct TXMLElement {
    std::string Name;
    // Attributes of a hand-edited file, kept as written (" a=\"1\"") and written back.
    std::string RawAttributes;
    // A value read from a file stays as written there, in the storage's copy of the file, and is
    // decoded only when it is read: saving a project replaces its values, a template of
    // megabytes included, without decoding the old ones. Value holds the value while Encoded is
    // empty; setting Value clears Encoded.
    std::string_view Encoded;
    std::string Value;
    std::vector<std::unique_ptr<TXMLElement>> Children;
};

// The XML document storage: one document in memory, bound to one file, values addressed by key
// paths ("A\B": element names below the root), read and written whole.
class TXMLFileStorage {
public:
    enum TLocation { flCustom, flExeFile };

    TXMLFileStorage();
    // Writes the document once more when FlushOnDestroy is on.
    ~TXMLFileStorage();
    TXMLFileStorage(const TXMLFileStorage&) = delete;
    TXMLFileStorage& operator=(const TXMLFileStorage&) = delete;

    // Settings. Setting the root name renames the document's root.
    void SetRootNodeName(const std::string& name);
    const std::string& RootNodeName() const { return FRootNodeName; }
    TLocation Location = flExeFile;
    bool AutoFlush = false;
    bool AutoReload = false;
    bool FlushOnDestroy = true;
    std::string BooleanStringTrueValues = "TRUE, YES, Y";
    std::string BooleanStringFalseValues = "FALSE, NO, N";
    std::string InvalidCharReplacement = "_";
    // Mode of a file that the storage creates (less the umask); an existing file keeps its own.
    unsigned NewFileMode = 0666;
    // Mode of the missing folders that Flush creates for the file (less the umask).
    unsigned NewFolderMode = 0777;
    // Receives the reason when writing the file fails; without one, failures pass silently.
    std::function<void(const std::string& message)> OnError;

    // Binds the storage to a file: a name without extension gets ".xml"; the file is read.
    // Throws EXMLError when the file breaks the reading rules.
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return FFileName; }
    const std::string& FullFileName() const { return FFullFileName; }
    // True while the bound file exists and is marked read-only: writes are skipped.
    bool ReadOnly() const { return FReadOnly; }

    // Reads the bound file into the document; a missing or empty file gives an empty document.
    void Reload();
    // Writes the document to the bound file (atomically), creating missing folders. Skipped when
    // unbound or read-only; a failure goes to OnError. Returns false when nothing was written.
    bool Flush();

    bool ValueExists(const std::string& path);
    std::string ReadString(const std::string& path, const std::string& defaultValue);
    void WriteString(const std::string& path, std::string value);
    // Removes the element at the path, if there is one.
    void DeleteValue(const std::string& path);
    bool ReadBoolean(const std::string& path, bool defaultValue);
    void WriteBoolean(const std::string& path, bool value);
    // Reading rule for Booleans: the true and false words ignoring case, else a non-zero number.
    bool TextToBoolean(const std::string& text) const;

    // The document exactly as it is written to a file.
    std::string AsText() const;
    // The same text handed on in pieces, without holding all of it.
    void WriteText(const std::function<void(std::string_view)>& put) const;
    // Replaces the document with the parsed text; fileName names the source in errors.
    void LoadFromText(std::string text, const std::string& fileName);

    const TXMLElement& Root() const { return *FRoot; }

private:
    void WriteText(TXMLTextOut& to) const;
    friend class TCustomXMLObject;
    // Decodes the values still encoded and lets go of the text they were read from; a save
    // does this once the properties are in, before the document is written out.
    void ReleaseSource();
    TXMLElement* Find(const std::string& path);
    TXMLElement* FindOrCreate(const std::string& path);
    std::vector<std::string> Segments(const std::string& path, bool forWriting) const;
    void BeforeAccess();

    std::string FRootNodeName = "Configuration";
    std::string FFileName;
    std::string FFullFileName;
    bool FReadOnly = false;
    // The prolog as read from a file.
    bool FHasDeclaration = false;
    std::string FVersion;
    std::string FEncoding;
    bool FStandalone = false;
    std::vector<std::string> FPrologItems;
    std::vector<std::string> FEpilogItems;
    // The text the document was read from, which the elements' Encoded values point into; it
    // lives as long as the elements read from it.
    std::unique_ptr<std::string> FSource;
    std::unique_ptr<TXMLElement> FRoot;
};

// Where the window keeps its settings: "Plintor.config.xml" beside the program when the user may
// write the program's folder, so a folder copied anywhere keeps its settings with it; else in the
// user's configuration folder, $XDG_CONFIG_HOME/Plintor (~/.config/Plintor when the variable is
// unset, empty or relative), as for a program installed into /usr. Nothing is created here.
std::string SettingsFileName();
// The same for a program that lies in programDir.
std::string SettingsFileName(const std::string& programDir);

// A published property: name, kind, and how to get and set it on its object.
class TCustomXMLObject;
using TPropertyValue = std::variant<std::string, bool>;
struct TPublishedProperty {
    enum TKind { pkString, pkBoolean };
    const char* Name;
    TKind Kind;
    TPropertyValue (*Get)(const TCustomXMLObject& object);
    void (*Set)(TCustomXMLObject& object, const TPropertyValue& value);
    // Whether the value is written; when it is not, its element is removed. Unset: always,
    // which is how every property the original files have is kept.
    bool (*Stored)(const TCustomXMLObject& object) = nullptr;
    // For a string property: Set taking the value over instead of copying it, and the value
    // as it is, for writing without a copy through Get (a template can be megabytes). Unset,
    // Set and Get serve.
    void (*Take)(TCustomXMLObject& object, TPropertyValue&& value) = nullptr;
    const std::string& (*Text)(const TCustomXMLObject& object) = nullptr;
    // For a string property: the value handed over, leaving the property empty (HandOverOnSave).
    std::string (*Give)(TCustomXMLObject& object) = nullptr;
};

// An object whose published properties are kept in an XML file: one element per property, named
// like it, below a root named after the object's class.
//
// C++ cannot call a derived class's virtual operations from a base constructor, so the
// constructor with a file name belongs to each concrete class: it calls AssignFileName in its
// own body.
class TCustomXMLObject {
public:
    TCustomXMLObject();
    virtual ~TCustomXMLObject();
    TCustomXMLObject(const TCustomXMLObject&) = delete;
    TCustomXMLObject& operator=(const TCustomXMLObject&) = delete;

    // Remembers the name, binds the storage to it (reading the file) and reads the properties.
    virtual void AssignFileName(const std::string& name);
    // Binds the storage, writes the properties into the document and writes the file.
    virtual void SaveToFile(const std::string& name);
    // Binds the storage, reads the file again and reads the properties.
    virtual void LoadFromFile(const std::string& name);
    // The document with the properties written into it, as a file would hold it.
    virtual std::string GetXMLText();
    // LoadFromFile / SaveToFile with ObjectFileName; "Invalid file name " when it is empty.
    virtual void Load();
    virtual void Save();

    // The class name, which names the document's root element.
    virtual const char* ClassName() const = 0;
    // The published properties, in declaration order (base classes first).
    virtual const std::vector<TPublishedProperty>& PublishedProperties() const = 0;

    const std::string& ObjectFileName() const { return FObjectFileName; }
    TXMLFileStorage& Storage() { return *FStorage; }

    // On: SaveToFile hands the string values over to the document instead of copying them, and
    // the string properties are empty afterwards. For an object made only to be saved, whose
    // values may be megabytes.
    bool HandOverOnSave = false;

private:
    std::unique_ptr<TXMLFileStorage> CreateStorage();
    void PrepareStorage();
    void WriteProperties(bool handOver = false);
    void ReadProperties();

    std::unique_ptr<TXMLFileStorage> FStorage;
    std::string FObjectFileName;
};

// The class the system derives from; it behaves exactly like TCustomXMLObject.
// Its saving and loading operations are the inherited ones: overriding them only to call the
// inherited operation, as the design of the stored classes describes it, would change nothing.
class TXMLObject : public TCustomXMLObject {
public:
    TXMLObject() = default;
};
