// The two keyword tables as literal text arrays, the Qt constants built from
// them before main runs, and the named references into them.
#include "GflKeywords.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

// clang-format off
// Texts of the names table, in build order.
constexpr const char* kNameTexts[] = {
    "Abort", "Action", "ActionDone", "ActionList", "ActionLists", "Actions", "ActiveActionId",
    "ActiveFileName", "AdjustedByRule", "AdjustedByRule1", "AdjustedByRule2", "AdjustedByRule3",
    "AdjustedByRule4", "AdjustedByRule5", "AdminsData", "AddPrefix", "AddSuffix",
    "AdobePDFPreset", "AdobeAppLang", "MessageForSelectFromLibrary",
    "MessageForSelectManyFromLibrary", "AutomatorWorkflow", "OriginalFileName", "Alert",
    "AllowDeleteFirstNiveau", "AllowFolderCleanUp", "AllowCleanup", "AllowReplacingJob",
    "AllowFrom", "AllowTo", "AllowFromHour", "AllowToHour", "AllowFromDay", "AllowToDay",
    "AlreadyProcessed", "AlternateFolder", "AncestorNameRule", "AncestorNameRule1",
    "AncestorNameRule2", "AncestorNameRule3", "AncestorNameRule4", "AncestorNameRule5",
    "Annotations", "AppleBinary", "ApplicationName", "ApplicationParameter", "Arg1", "Arg2",
    "Arg3", "Arg4", "Arg5", "ArrivalStamp", "AssetFileName", "AttachHierarchyInfo", "AttachFile",
    "AttachedEmailInfo", "AttachReport", "AttEmailInfo", "AttachFiles", "AttachEmailAddresses",
    "AttachEmailBodyText", "AuditPool", "AutomanagedCounter", "AutomanagedPath",
    "AutoChoosePaperSource", "AutoRotateAndCenter", "AvailableFor", "Background",
    "BackingFolderPath", "Base", "BaseOn", "BaseKeyOn", "BCCAddresses", "Bookmarks",
    "BodyTemplate", "BodyText", "TavrinFlows", "Category", "CCAddresses", "VerifiedPDF",
    "VerifiedPDFChange", "CheckDelay", "Checkfolder", "CheckRunning", "CheckTime",
    "CheckpointEnterTime", "CheckpointLockData", "ChildJob", "Class", "CMYKSource", "CMYKTarget",
    "None", "None", "ColorSpaces", "Command", "CompleteJobInterval", "CompleteJobFileNumber",
    "CompressFormat", "CompressionLevel", "Password", "Configuration", "ConfigurationsFile",
    "ConnectionId", "ConnectionName", "ConnectionType", "ConnectionFields", "Copied",
    "CopiedDataFiles", "CopiedDataFile", "CopiedLogFile", "CopiedForConnection",
    "CorneringFactor", "CorrectionProfile", "Count", "Counter", "Counters", "Created", "Creator",
    "CurrentJob", "IP", "User", "Timestamp", "Status", "ClientConnections", "ConnectionInfo",
    "DashboardData", "ID", "Transfer", "Process", "Flow", "FlowName", "Element", "ElementName",
    "TimeStamp", "Module", "Job", "JobStatus", "PathInProblemJobsFolder", "Message", "LogMessage",
    "Data", "DataWithLog", "DatasetEntry", "DatasetName", "DisplayName", "DisplayThumbnail",
    "Datasets", "DaysSinceModified", "DataSuccess", "DataWarning", "DataError",
    "DataWithLogSuccess", "DataWithLogWarning", "DataWithLogError", "Day", "DayOfMonthWindow",
    "DayOfWeekWindow", "Default", "DefaultData", "DefaultLog", "DefaultIconBody",
    "DefaultLocations", "DefaultsFileBody", "DefaultsInjectedBody", "DefaultsInjectedDataBody",
    "DefaultsInjectedLogBody", "DelayValue", "Delete", "DeleteIJT", "DeletionCheckTime",
    "DependsOnMaster", "Dependency", "DependencyCondition", "Dependencyvalue", "Description",
    "DesignerData", "DestinationSettings", "Destobject", "Discard", "DisplayedName",
    "DisplayMetadata", "DisplayMetadataFields", "DropdownItems", "DuplicateLogic", "Dynamic",
    "Editor", "ElementName", "ElementFields", "EmailAddresses", "EmailBodyText", "EMPTYPATH",
    "EmailInfo", "Enabled", "EnableReportViewing", "UserEmailInfo", "Error", "ExcludeMask",
    "ExcludeFolderMask", "ExecutionMode", "ExecutionGroup", "ExportFormatVersion", "FlowFile",
    "ExtraEmailInfo", "ExternalApplication", "ExternalArgForNew", "ExternalArgForEdit",
    "FailConnection", "FailJobsAfterTimeout", "FailedOnce", "FailWithUnavailableFonts",
    "FailWithUnavailableImages", "FamilyID", "Fatal", "FieldName", "Fields", "FifthEditor",
    "File", "Filecount", "FileDate", "FileEntity", "FileName", "FilenamePrefix", "FilenameSuffix",
    "FileOrFolder", "FilePath", "Fileprefix", "FileProcesed", "FileRefsMap", "Files", "FileSize",
    "Filesuffix", "FileType", "FireJob", "FlowElements", "FlowId", "FlowFolder", "FlowName",
    "FolderAction", "FolderCleanup", "FolderMetadata", "FolderName", "FolderNameRule",
    "FolderNameRule1", "FolderNameRule2", "FolderNameRule3", "FolderNameRule4", "FolderNameRule5",
    "Foldersize", "Fonts", "ForOpen", "ForCommand", "forcequit", "ForSaveAs", "Forms",
    "FourthEditor", "From", "FTPDirectory", "FTPLogin", "FTPPassive", "FTPPassword",
    "DownloadFile", "FtpMode", "Get", "Put", "FTPPort", "FTPServer", "FTPTransferMode", "ftps",
    "FullUrl", "FunctionsAppleScript", "ScriptFunctions", "FunctionsVBScript",
    "GenericApplication", "After", "DetectOut", "AbortApp", "None", "LaunchApp", "Path",
    "Cleanup", "GlobalData", "GraySource", "GrayTarget", "GroundControlsFile",
    "GroundControlsSet", "Group", "Header", "HeaderImagePath", "AdvancedTuningEnabled",
    "HiddenFromClient", "HierarchyDocument", "HierarchyInfo", "HierarchyItem", "Hold",
    "HoldReleaseDescription", "Icon", "Id", "IdleAfterJob", "ImagePath", "Images",
    "IncludeAttachedAddresses", "IncludeAttachedBodyText", "IncludeDismantlerName",
    "IncludeExcludeFolder", "IncludeHierarchyName", "IncludeJobName", "IncludeMask",
    "IncludeFileForExport", "IncludeFolderMask", "IncludeSubfolderLevels", "IncludeFolderName",
    "IncludeFTPName", "IncludeSubmitName", "IncludeUserName", "SaveTopSubfolders",
    "IncludeAppleScript", "IncludeJavaScript", "IncludeVBScript", "IncomingConnections", "Info",
    "InjectMessageAsFile", "IntegratedProfile", "Integrators", "IJT", "IJTState", "IJTParent",
    "JobAssemblers", "JobCopmplete", "JobOption", "JobFolderName", "JobState", "JobPriority",
    "KeepExistingInfo", "Keywords", "None", "LABSource", "LABTarget", "Language",
    "LastArrivalStamp", "LastFilePrefix", "LastFlowId", "LastObjId", "LaunchApplication",
    "LeaveOriginals", "LeaveOriginalsListPath", "LeaveOriginalsListPathExported",
    "LeaveOriginalsIgnoreUpdates", "LibraryRequiresAdditionalInfo", "Links", "LiteralEditorName",
    "Loadpriority", "LocalizedListItems", "LocalizedTagName", "LocationPath", "Locked",
    "LockPassword", "Log", "LogModuleName", "LogSuccess", "LogWarning", "LogError", "Type",
    "mailr", "MainFileFilter", "MainFileLevels", "MakeJobFolder", "Manifest", "Master",
    "MasterValue", "MaxFileCount", "MaxFolderSize", "MaxOneFile", "MergeFilecount", "Mergefiles",
    "MergeByFileName", "Message", "MessageFormat", "Message subject", "Metadata",
    "MetadataDatasets", "MetadataEmail", "MetadataEmailBody", "MetadataEmailTo", "MetadataFields",
    "MinimumFileSize", "MiniStat", "Modified", "None", "Multithreading", "MultipleOutputs",
    "Name", "Names", "NameInScript", "NestingIncludeRule", "NestingIncludeRule1",
    "NestingIncludeRule2", "NestingIncludeRule3", "NestingIncludeRule4", "NestingIncludeRule5",
    "NestingExcludeRule", "NestingExcludeRule1", "NestingExcludeRule2", "NestingExcludeRule3",
    "NestingExcludeRule4", "NestingExcludeRule5", "NumberOfSlots", "Object", "object", "ObjectId",
    "ObjectType", "Occurrence", "OccurrenceList", "Time", "None", "None", "Flow", "Element",
    "ElementId", "Origin", "OutElement", "ConnectionType", "SuccessLevel", "Operation",
    "Argument", "Folder", "OutFolder", "OutFile", "User", "Detected", "Produced", "Moved",
    "Duplicated", "Processed", "Failed", "OnLevelsRule", "OnLevelsRule1", "OnLevelsRule2",
    "OnLevelsRule3", "OnLevelsRule4", "OnLevelsRule5", "Opaque", "Open", "OPIComments",
    "OptimizationMethod", "OriginalFileName", "OriginalPath", "OutputFileCount",
    "OutgoingConnections", "OverprintPreview", "None", "Pagecount", "Pages", "PageScaling",
    "PagesPerFile", "Parameter", "ParentNameRule", "ParentNameRule1", "ParentNameRule2",
    "ParentNameRule3", "ParentNameRule4", "ParentNameRule5", "None", "PasswordProtected", "None",
    "PCExtension", "PDFLayerProfile", "PDFprofile", "PerformanceTuning", "Plugin",
    "PluginTimeout", "PluginAvailable", "POP3Server", "POP3Users", "POP3Accounts",
    "PositionInElementPane", "PreflightProfile", "PreserveStructure", "PresetsLocalized",
    "Printer", "PrintSettings", "PrintPreset", "Priority", "ProblemFilesFolderScope",
    "Processing", "ProcessOnlyTheseFolders", "ProcessSubfolderRange", "ProcessTheseFolders",
    "ProductInfo", "ProgressInfo", "ProgressItem", "ProgressValue", "Program", "PropertySet",
    "None", "InternalPath", "PropertyType", "None", "PropertySets", "Published", "PutOnHold",
    "Record", "References", "RefId", "RelativeTo", "RelinkGraphics", "RemoteData",
    "RemoveRedundantFolders", "Removable", "RenamePrefix", "RenameSuffix", "ReplaceBody",
    "ReplaceExt", "ReplaceFull", "ReplyAddress", "ReportDatasetName", "ReportNameSuffix",
    "ReportNameExtension", "ReportType", "ReportLanguage", "RequireAtLeastOne", "RequireIncoming",
    "RequireOutgoing", "RestrictionRule", "RestrictionRule1", "RestrictionRule2",
    "RestrictionRule3", "RestrictionRule4", "RestrictionRule5", "RetriesNumberFTPSend",
    "RGBSource", "RGBTarget", "RunApplication", "Running", "SaveAs", "SaveasEPSColorManagement",
    "SaveasEPSDepth", "SaveasEPSEncoding", "SaveasEPSHalftoneScreen", "SaveasEPSPreview",
    "SaveasEPSTransfer", "SaveAsFormat", "SaveasJPEGOptimized", "SaveasJPEGQuality",
    "SaveasJPEGScans", "SaveasPDFEncoding", "SaveasPDFQuality", "SaveasTIFFByteOrder",
    "SaveNrOfJobs", "SaveMbOfJobs", "SaveHoursOfJobs", "ScanEvery", "Script", "Fixture",
    "ScriptFixtureFile", "ScriptFixtureFormatVersion", "Declaration", "ScriptDeclarationFile",
    "ScripterInstanceName", "ScripterPassword", "ScriptExpEditor", "ScriptEvent", "ScriptFile",
    "ScriptFileName", "ScriptEventName", "ScriptFilter", "ScriptFilterName", "ScriptIconFile",
    "ScriptLanguage", "Scriptname", "ScriptPackage", "ScriptPackageFormatVersion",
    "ScriptProgramFiles", "ScriptProgramFile", "SecondEditor", "Section", "SEditor",
    "Sender's email address", "SelectFromLibMes", "SelectManyFromLibMes", "SendTo",
    "SequenceName", "ServerAdmin", "ServerDesigner", "ServerRemote", "ServerType",
    "SetJobPriority", "ShowApplication", "ShowFilecount", "ShrinkToFit", "SiblingDependency",
    "SiblingDependencyValue", "SkipTheseFolders", "SkipSubfolderRange", "SMTPCc", "SMTPMessage",
    "SMTPSubject", "SMTPTo", "SourceFileName", "Sourceobject", "SourceSettings", "Splitfile",
    "SpotcolorSettings", "StartingLevel", "State", "Straightline", "MessageForStringList",
    "StringListMes", "StripUnikName", "SubfolderExcludeMask", "SubfolderIncludeMask",
    "SubfoldersHierarchy", "SubfolderLevels", "SubfolderMask", "SubfolderMaxLevel",
    "SubfolderName", "Subject", "SubmitResult", "SubmitInfo", "Success", "Norvik", "Subtype",
    "SystemRecBin", "Tag", "Targets", "TempServerFolder", "TemplateFile", "TemplateDataset",
    "TestFolder", "ThirdEditor", "Ticket", "TimeFrom", "TimeoutDelay", "Timer", "TimeStamp",
    "TimeTo", "TimeOfDayWindow", "TrafficType", "Traffic-data", "Traffic-log",
    "Traffic-datawithlog", "ToAddresses", "Tooltip", "Type", "Passwords", "Unit",
    "UrlWithoutUserInfo", "UseCheckfolder", "UsePassword", "UseFontsInJobFolder", "UseHtml",
    "UseMetadata", "UserDataElem", "UserDataKey", "UserData", "UserDefined", "UserGlobalData",
    "scope", "tag", "value", "UserName", "UserManagedValue", "UserPerm",
    "Uses3rdPartyApplication", "UseSecurePasswordVerification", "UseSecureConnection",
    "UseFontsInPackage", "Validate", "Validation", "Value", "ValueDescription",
    "ValueIsAutomanaged", "WaitTimeForRetry", "Warning", "VerifyPassword", "VersionChanged",
    "XMPPacket", "WholeXml", "Xpos", "FileType", "XSLTStylesheet", "Ypos", "NorvikFlavour",
    "NorvikReleaseVersionNumber", "NorvikReleaseType", "NorvikReleaseTypeNumber",
    "NorvikUpdateVersionNumber", "OperatingSystem", "Customization", "ApplicationID", "OEMID",
    "ProductIdentity", "CompanyName", "ProductName", "InternalCompanyName", "InternalProductName",
    "ReleaseVersionNumber", "ReleaseType", "ReleaseTypeNumber", "UpdateVersionNumber",
    "CopyRight", "ClientPortNumber", "PortNumber", "WatchdogPortNumber", "ServerPortNumber",
    "FlowWizard", "HelpAboutProduct", "HelpCompanyHomePage", "HelpCheckForUpdates",
    "HelpManageLanguages", "HelpProductHelp", "HelpReadMe", "HelpOnlineResources", "HelpAutomApp",
    "HelpOnlineDoc", "HelpLibrary", "HelpKB", "HelpGetSupport", "Hidden", "WindowIcon",
    "SplashFile", "AboutPictureFile", "VersionString", "ToolsToSkip", "ToolName",
    "PreferenceFilePath", "AboutLinkText", "AboutCopyrightTextShort", "AboutCopyrightTextLong",
    "AboutContactInfoTextLeft", "AboutContactInfoTextRight", "AboutAdditionalInfo", "DefaultIcon",
    "DefaultIconBody", "DefaultsFile", "DefaultsFileBody", "DefaultsInjectedDataBody",
    "DefaultsInjectedLogBody", "Description", "Dynamic", "FlowElements", "None", "Name", "Object",
    "ObjectID", "Available", "ApplicationPath", "ApplicationPathBackup", "ApplicationPathState",
    "PluginProcessing", "PluginSettable", "Affects", "Editor", "None", "Icon", "None", "ToolTip",
    "QSettingsKey", "RequiresDorselRestart", "RequiresNorvikRestart", "RequiresNotEmpty", "Type",
    "UserPreference", "UserPreferences", "Platform", "FieldName", "FlowId", "Message", "ObjectId",
    "Success", "SubmitResult", "MetadataFileTypes", "MetadataPickupMode", "MetadataDatasetName",
    "MetadataFileFilters", "MetadataSearchDepth", "MetadataAssetPath", "MetadataDeleteAsset",
    "MetadataField", "Label", "None", "DataType", "DataFormat", "ValueIsRequired",
    "RememberLastValue", "MetadataFilenameBody", "MetadataFilenameExtension",
    "DefineAsScriptExpression", "DefineVariables", "SynchronizeExifFields",
    "BasicScriptProperties", "InjectedProperties", "BasicTestProperties", "IncommingJobs",
    "OutGoingConnections", "FilterInjected", "globaldatafield", "userdatafield",
    "scriptermetadatafield", "model", "scope", "tag", "EntryPoints", "EntryPoint", "Group",
    "None", "FuncName", "Icon", "ScriptTest", "ToolTip", "JobDependend", "VariableDepot",
    "LibraryDefinitions", "LibraryEntry", "VariableDefinitions", "VariableSection",
    "VariableEntry", "None", "None", "Type", "Indexed", "Arguments", "RequiredArguments",
    "Libraries", "ArgItem", "Condition", "ConditionItem", "Id", "ComparisonValue", "Items",
    "None", "OpItem", "Num", "Operators", "Precedence", "Value", "VariableOperation",
    "VariableType", "Variable", "None", "Expanded", "Flow", "FlowsPaneLayout", "None", "Marker",
    "Running", "Selected", "ClientRequestList", "DiscoverRequest", "ServerReplyList",
    "ServerReply", "ServerAddress", "ServerName", "isUseSSL", "RequestList", "StatusList",
    "SendResult", "Success", "Warning", "Error", "NorvikVersion", "Version", "ReleaseType",
    "ReleaseTypeNum", "UpdateNum", "Request", "Data", "None", "None", "None", "State",
    "RunOwnThread", "Result", "JobPrefix", "None", "AdditionalDataList", "AdditionalData",
    "AddDataFileType", "AddDataSize", "AddDataFiles", "AddDataModified", "MetadataInfoList",
    "MetadataInfo", "DisplayMetadataFields", "None", "Label", "Description", "DataType",
    "MetadataFields", "None", "DataFormat", "ValueIsRequired", "RememberLastValue",
    "HeavyInfoList", "HeavyInfo", "HeavyInfoStamp", "HeavyInfoThumbnail", "HeavyInfoPages",
    "HeavyInfoDimensionHor", "HeavyInfoDimensionVer", "FlowsLayout", "FlowItem",
    "SubmitPointItem", "DisplayName", "DisplayThumbnail", "AvailablePrefixList",
    "ObsoletePrefixList", "UserJobsList", "UserJobs", "None", "PointId", "PointName", "FlowId",
    "IsRequiresMetadata", "IsAllowMultipleOutputs", "PushConnectionList", "PushConnection",
    "PushConnectionId", "PushConnectionName", "IsEnableReportViewing", "ReportFileName",
    "IsAllowReplacingJob", "Prefix", "Name", "FileType", "FileSize", "FilesCount", "Pages",
    "DimentionHor", "DimentionVer", "Modified", "FlowName", "HoldConnectionId",
    "HoldConnectionName", "OnHoldSince", "None", "SubmittedTo", "Initiated", "CheckPointName",
    "OnAlertSince", "State", "InStateSince", "IsJobAccessible", "IsAdditionalDataComplete",
    "IsMetadataComplete", "InternalError", "JobPrefixList", "None", "InformationPeriod"};

// Texts of the values table, in build order. The last seven rows are the
// edition vocabulary of the server product.
constexpr const char* kValueTexts[] = {
    "Acrobat", "Adobe PDF", "Add version number", "All Files", "All Folders", "All Other Files",
    "All Other Folders", "Always", "AppleScript", "AppleScriptBinary", "Application",
    "ArchiveHierarchy", "Assemble job", "Associated with job", "#automanaged#", "Automatic",
    "Automator", "Color", "Image", "White", "bool", "Built-in", "Zephran", "processor",
    "producer", "consumer", "Concurrent", "Compress", "Checkpoint", "CheckpointViaMail", "Client",
    "Equals", "Not-equals", "connection", "None", "Move", "Neutral", "NoOp", "TrafficLight",
    "Custom", "Data", "Data with log", "Days", "Decompress", "Default", "Distiller",
    "Don't include nested subfolders", "Don't exclude nested subfolders", "End of the month",
    "Exclude", "Excluding folders named", "Excluding folders not named",
    "Exclude nested subfolders as well", "Execute command", "file", "plugin", "Fail", "Favorites",
    "FileBalancer", "FileType", "File size only", "None", "Fixed file", "FlightCheck", "Flow",
    "Folder", "For web", "FTPClient", "FTPReceive", "FTPSend", "All flows", "hide", "Hold job",
    "Hours", "HTML", "If no attachments", "Illustrator", "IMAP4", "Including folders named",
    "Including folders not named", "Include nested subfolders as well",
    "Integrated, you must select 'Will always hit.kfp' in Preflight profile", "internal",
    "Valtrey", "Include", "InDesign", "InDesignServer", "Injected", "InjectedPath", "JavaScript",
    "JobAssembler", "JobDismantler", "Keep unique name", "This flow only", "Log", "Mailbox",
    "Mailclient", "MailReceive", "MailSend", "Merge", "Metadata", "Minutes", "Dorsel", "Move",
    "MultiFolder", "No", "No Files", "No Folders", "None", "No proxy", "number", "object", "One",
    "Overwrite", "path", "/:PathNotFound:/", "/:External resource:/", "PDFCorrect",
    "PDFColorConvert", "PDFCreator", "PDFInspektor", "PDFEnhancer", "PDFServerToolkit", "PDFspy",
    "Persistent", "Photoshop", "Photoshop action", "PelvarServer", "Corvane~Pelvar Server",
    "Plain text", "POP3", "Pong", "PostScript", "ps", "Print", "Printer", "PriorityQueue",
    "processor", "producer", "ProblemFilesFolder", "RecycleBin", "Rename", "Rename job", "Report",
    "Report and result", "Result", "Root", "Saved by action", "Serialized", "Script",
    "ScriptElement", "ScriptPackage", "SOCKS4 proxy", "SOCKS5 proxy", "Start of the month",
    "Straight line", "string", "SubmitHierarchy", "SubmitPoint", "standard",
    "Standard and custom", "Type", "Tunneling proxy", "Uncompress", "unlim", "Unlimited",
    "Use script", "false", "true", "VBScript", "With immediate parent named",
    "With no immediate parent named", "With any ancestor named", "With no ancestor named",
    "XML summary", "XSLTTransform", "Yes", "accountsdef", "all", "allfiles", "allfolders",
    "allother", "allotherfiles", "allotherfolders", "askplugin", "askplugin2", "automanaged",
    "automatic", "choosedir", "choosefile", "choosefolder", "conditionwithvar", "datamodel",
    "description", "einfoedit", "external", "filetype", "hidden", "inline", "jobname",
    "mapeinfoedit", "metadatafieldsedit", "metadatafieldsread", "scriptermetadatafieldsedit",
    "globaldatafieldsedit", "userdatafieldsedit", "no", "nofiles", "nofolders", "nobool", "none",
    "passwdef", "patterns", "filepatterns", "folderpatterns", "popup", "regexp",
    "volumesinfoedit", "scriptexp", "None", "systemdata", "mltextwithvar", "sltextwithvar",
    "types", "userdata", "printsettings", "default", "bool", "enum", "filefilter", "folderfilter",
    "mapeinfo", "number", "password", "path", "string", "None", "time", "Idle", "Lowest", "Low",
    "Normal", "High", "Highest", "TimeCritical", "Inherit", "Moved", "Copied", "Processing",
    "Failed", "Unknown", "Default", "None", "None", "MailSend/SMTPServerAddress",
    "MailSend/SMTPPort", "MailSend/SMTPUserName", "MailSend/SMTPPassword", "MailSend/SMTPAuth",
    "MailSend/UseSecurePasswordVerification", "MailSend/UseSecureConnection",
    "MailSend/UserNameInEmails", "MailSend/ReplyEmailAddress", "FtpProxy/ProxyHost",
    "FtpProxy/ProxyType", "FtpProxy/ProxyUserName", "FtpProxy/ProxyPassword",
    "FtpProxy/ProxyPort", "UserInterface/HideUnavailableConfigurators",
    "UserInterface/WhenExitingTheFlowDesigner", "UserInterface/LargeIconsInElementsPane",
    "UserInterface/Language", "UserInterface/LaunchAtSystemStartup",
    "UserInterface/DisplayThumbnailImages", "Processing/ConcurrentFileTransfers",
    "Processing/ConcurrentExternalProcesses", "Processing/ConcurrentSlotsAvailable",
    "Processing/ScanFolderEverySeconds", "Processing/ScanInputFolderEverySeconds",
    "Processing/ScanIntermFolderEverySeconds", "Processing/ProcessFileOnlyAfterSeconds",
    "Processing/SavingLogMessages", "Processing/ReactivateFlowsUponStartup",
    "Processing/StopIfFreeDiskSpace", "Processing/LanguageEnvironment",
    "Processing/FTPConnections", "ProblemAlerts/SendProblemAlertsTo",
    "ProblemAlerts/ProblemJobArrives", "ProblemAlerts/MailServerIsDown",
    "ProblemAlerts/FTPSiteIsDown", "ProblemAlerts/LongProcess",
    "ProblemAlerts/FolderIsUnreachable", "ProblemAlerts/ExternalProcessFails",
    "ProblemAlerts/ExecutionLogWasNotFinalized", "ProblemAlerts/AlertIfFreeDiskSpace",
    "MacFileTypes/AddExtension", "ErrorHandling/ProblemFilesFolderDef",
    "ErrorHandling/AbortProcessesAfter", "ErrorHandling/RetryMailTransfers",
    "ErrorHandling/RetryFTPTransfers", "ErrorHandling/RetryUnreachableFolder",
    "ErrorHandling/RetryFailedExternalProcesses", "ErrorHandling/AbortFileTransfersAfter",
    "ErrorHandling/SendErrorAlertsTo", "ErrorHandling/AlertFTPDown",
    "ErrorHandling/AlertMailServerDown", "ErrorHandling/AlertProblemFiles",
    "ErrorHandling/AlertNotFinalizedLog", "ErrorHandling/RetriesFTPSends",
    "ErrorHandling/WaitBeforeRetryingFTPSends", "ApplicationData/ServerName",
    "ApplicationData/ApplicationDataRoot", "ApplicationData/KeepInternalJobTicketsForHours",
    "ApplicationData/KeepLogMessagesForHours", "ApplicationData/RunCleanupStartingAt",
    "ApplicationData/RunCleanupEveryHours", "Logging/SavingLogMessages",
    "Logging/ExportMessagesToXML", "Logging/DestinationFolder", "Logging/LogDebugMessages",
    "Logging/LogToTextFile", "Notifications/PlaySound", "Notifications/RepeatAlertInterval",
    "Notifications/ShowAlert", "InternalCommunication/ServerName",
    "InternalCommunication/SecureCommunication",
    "InternalCommunication/PortForListeningToValtrey",
    "InternalCommunication/PortForListeningToZephran", "InternalCommunication/CompressClientJobs",
    "InternalCommunication/PortForListeningByWatchdog",
    "InternalCommunication/PortForWatchdogServer", "RemountVolumes/VolumesInfo", "Windows", "Mac",
    "NorvikServer/InformationPeriod", "NorvikServer/RefreshInterval", "MajorVersion",
    "MajorVersion09AndAbove", "UpdateVersion", "ReleaseString", "ReleaseNumber",
    "Server is Running", "Incorrect Server. Another Norvik server is Running on the same port.",
    "Server is Stopping", "xml", "jdf", "xmp", "html", "txt", "log", "csv", "Unchanged",
    "Save as unverified", "Start verified", "PDF", "PDF minimum", "PDF continuous",
    "PDF annotated", "PDF annotated low res", "XML", "Text summary", "XML summary", "XMLPickup",
    "JDFPickup", "XMPPickup", "OpaquePickup", "ExportMetadata", "#jobname#", "#datamodel#",
    "Metadata alongside asset", "Metadata in job folder asset", "Metadata refers to asset",
    "Metadata embedded in asset", "Metadata is asset", "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday", "Sunday", "Arabic", "Czech", "English", "Danish", "Dutch",
    "Finnish", "French", "German", "Greek", "Hebrew", "Hungarian", "Italian", "Japanese",
    "Norwegian", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Turkish", "Windows",
    "Mac OS X",
    "EditionStandard", "EditionProfessional", "EditionEnterprise", "EditionScriptStandard",
    "EditionScriptProfessional", "EditionScriptEnterprise", "ScriptingToolScript"};
// clang-format on

// The position of the first constant with the given text; -1 when none has it.
template <std::size_t N>
constexpr int FirstIndexOf(const char* const (&texts)[N], std::string_view text) {
  // The scan runs from position 0 upward and returns at the first hit, so when a text repeats, the
  // lowest position wins. For a table {"A", "B", "A"}, a search for "A" returns 0, never 2.
  // kNameTexts has such repeats: "None", "Type" and "Name" each occur several times, and only the
  // earliest copy of each can be found.
  for (std::size_t i = 0; i < N; ++i) {
    // A string_view built from the stored pointer is measured up to its terminating NUL, and ==
    // compares lengths as well as bytes. So the match is exact and case-sensitive: "PortNumber"
    // does not match "ClientPortNumber", and "Yes" would not match "yes". A longer entry that
    // merely contains the searched text never counts as a hit.
    if (std::string_view(texts[i]) == text)
      return static_cast<int>(i);
  }
  // -1 is the only result that means absence, since real positions start at 0. In this file the
  // result goes through Require, which turns it into a build error, so a negative value never
  // reaches a table subscript.
  return -1;
}

// N is deduced from the array reference, so one template serves both text arrays. Each is searched
// over its full declared length, with no separate count to pass or keep in step.
template <std::size_t N>
constexpr int Require(const char* const (&texts)[N], std::string_view text) {
  // Require adds no searching of its own. It takes FirstIndexOf's answer unchanged, so the
  // first-match and exact-match rules above decide which element every named reference binds to.
  const int index = FirstIndexOf(texts, text);
  // When the text is absent, the conditional takes its throw branch. A throw expression cannot be
  // evaluated during constant evaluation, and every Require call in this file sits in a constinit
  // initialiser, so a misspelt or deleted keyword fails the build instead of producing a bad
  // index. On success the value is the first matching position.
  return index >= 0 ? index : throw "keyword missing from its table";
}

template <std::size_t N, std::size_t... I>
std::array<QString, N> BuildTable(const char* const (&texts)[N], std::index_sequence<I...>) {
  // The expansion yields fromLatin1(texts[0]), …, fromLatin1(texts[N-1]) in that order, so element
  // i of the result is built from text i. This one-to-one ordering is what lets a position found
  // by searching the text array select the matching QString. Each byte of the text is taken as one
  // Latin-1 character.
  return {QString::fromLatin1(texts[I])...};
}

}  // namespace

// Ties the header's declared count to the literal array. Adding or removing one text without
// adjusting kKeywordNameTableCount changes std::size by one and stops the build on this line, with
// the mismatch named directly.
static_assert(std::size(kNameTexts) == std::size_t{kKeywordNameTableCount});
// The same check for the values table, whose count is declared on its own. Editing kValueTexts
// needs kKeywordValueTableCount changed to match, independently of the names count.
static_assert(std::size(kValueTexts) == std::size_t{kKeywordValueTableCount});

// Aggregate initialisation builds the constants in table order; the arrays
// destroy them in reverse order at exit. The names table is defined first.
const std::array<QString, kKeywordNameTableCount> kKeywordNameTable =
    BuildTable(kNameTexts, std::make_index_sequence<kKeywordNameTableCount>());
// Built by the same helper from kValueTexts, so positions found in kValueTexts address this table
// and not the names table. A lookup must take its text array and its table from the same side for
// the position to mean the same entry.
const std::array<QString, kKeywordValueTableCount> kKeywordValueTable =
    BuildTable(kValueTexts, std::make_index_sequence<kKeywordValueTableCount>());

// The named references are bound at compile time, so they are usable even
// before the tables' own initialisation has run.
constinit const QString& kKeywordName = kKeywordNameTable[Require(kNameTexts, "Name")];
// Each reference below has the same shape: a text searched in one text array, its first position,
// and the table element at that position. "Customization" occurs once in kNameTexts, so the first
// match is also the only one.
constinit const QString& kKeywordCustomization =
    kKeywordNameTable[Require(kNameTexts, "Customization")];
// The comparison is exact, so "ApplicationID" is not matched by entries that share its start, such
// as "ApplicationName" or "ApplicationPath". Only the same spelling and case select an entry.
constinit const QString& kKeywordApplicationID =
    kKeywordNameTable[Require(kNameTexts, "ApplicationID")];
// The text must agree byte for byte with an entry, case included. If the spelling is changed here
// but not in kNameTexts, or the reverse, the build stops rather than binding to some other
// element.
constinit const QString& kKeywordOEMID = kKeywordNameTable[Require(kNameTexts, "OEMID")];
// The reference binds to the table element itself, not to a copy. Every use of this name therefore
// reads the one QString built for this position when kKeywordNameTable was initialised.
constinit const QString& kKeywordProductIdentity =
    kKeywordNameTable[Require(kNameTexts, "ProductIdentity")];
// "CompanyName" stops at its own entry. "InternalCompanyName", which ends with the same text,
// compares unequal because the two lengths differ.
constinit const QString& kKeywordCompanyName =
    kKeywordNameTable[Require(kNameTexts, "CompanyName")];
// As with the company name, "ProductName" does not match "InternalProductName". Each text selects
// a separate position and so a separate QString.
constinit const QString& kKeywordProductName =
    kKeywordNameTable[Require(kNameTexts, "ProductName")];
// This longer text is found at its own entry, after the shorter "CompanyName" in the array. The
// two references therefore name two distinct elements even though one text contains the other.
constinit const QString& kKeywordInternalCompanyName =
    kKeywordNameTable[Require(kNameTexts, "InternalCompanyName")];
// Resolved independently of "ProductName": the search restarts at position 0 for every reference
// and keeps no state between calls.
constinit const QString& kKeywordInternalProductName =
    kKeywordNameTable[Require(kNameTexts, "InternalProductName")];
// A longer entry ending in "ReleaseVersionNumber" sits earlier in kNameTexts. Because equality
// needs equal length, the scan passes over it and stops at this exact text.
constinit const QString& kKeywordReleaseVersionNumber =
    kKeywordNameTable[Require(kNameTexts, "ReleaseVersionNumber")];
// "ReleaseType" occurs twice in kNameTexts: once in this identity block and again later among the
// version entries. The first-match rule binds this reference to the earlier copy, so reordering
// the array can change which element it names even though both copies hold equal text.
constinit const QString& kKeywordReleaseType =
    kKeywordNameTable[Require(kNameTexts, "ReleaseType")];
// Neither a longer entry ending in "ReleaseTypeNumber" earlier in the array nor the shorter
// "ReleaseTypeNum" later on can match. Both differ in length from the searched text.
constinit const QString& kKeywordReleaseTypeNumber =
    kKeywordNameTable[Require(kNameTexts, "ReleaseTypeNumber")];
// Again a longer entry with the same ending comes first in the array. The length check rejects it,
// and the reference lands on the plain "UpdateVersionNumber" entry.
constinit const QString& kKeywordUpdateVersionNumber =
    kKeywordNameTable[Require(kNameTexts, "UpdateVersionNumber")];
// "ClientPortNumber" is unique in kNameTexts, so its position is the same whether the scan runs
// forward or backward.
constinit const QString& kKeywordClientPortNumber =
    kKeywordNameTable[Require(kNameTexts, "ClientPortNumber")];
// The scan reaches "ClientPortNumber" before "PortNumber" but rejects it. The lengths are 16 and
// 10, so the string_view comparison fails before any bytes are checked.
constinit const QString& kKeywordPortNumber = kKeywordNameTable[Require(kNameTexts, "PortNumber")];
// Another entry ending in "PortNumber" that is distinct from the plain one. The four port
// references each bind to a different element.
constinit const QString& kKeywordWatchdogPortNumber =
    kKeywordNameTable[Require(kNameTexts, "WatchdogPortNumber")];
// Resolved like the other port texts: the whole text is compared, and the shared "PortNumber"
// ending plays no part in the match.
constinit const QString& kKeywordServerPortNumber =
    kKeywordNameTable[Require(kNameTexts, "ServerPortNumber")];
// Each of these names-table references is computed during compilation, so however many there are,
// none adds search work when the program starts.
constinit const QString& kKeywordFlowWizard = kKeywordNameTable[Require(kNameTexts, "FlowWizard")];
// This begins a run of twelve texts starting with "Help". Their shared start has no effect on the
// lookup, because each one must match an entry in full.
constinit const QString& kKeywordHelpAboutProduct =
    kKeywordNameTable[Require(kNameTexts, "HelpAboutProduct")];
// Only the exact text matches. This entry and "HelpCheckForUpdates" below share the "HelpC" start
// but lead to different positions.
constinit const QString& kKeywordHelpCompanyHomePage =
    kKeywordNameTable[Require(kNameTexts, "HelpCompanyHomePage")];
// Found by its own full text. Its position in the array is whatever FirstIndexOf reports, so
// inserting entries above it shifts the index without affecting which text it names.
constinit const QString& kKeywordHelpCheckForUpdates =
    kKeywordNameTable[Require(kNameTexts, "HelpCheckForUpdates")];
// The lookup is case-sensitive, so the capitalisation here must be the same as in kNameTexts.
constinit const QString& kKeywordHelpManageLanguages =
    kKeywordNameTable[Require(kNameTexts, "HelpManageLanguages")];
// "HelpProductHelp" contains "Help" twice. The match is still a single whole-text equality, not a
// search inside the text.
constinit const QString& kKeywordHelpProductHelp =
    kKeywordNameTable[Require(kNameTexts, "HelpProductHelp")];
// One of the shorter Help texts. A short text is still compared at its full length and cannot
// match a longer entry that begins with it.
constinit const QString& kKeywordHelpReadMe = kKeywordNameTable[Require(kNameTexts, "HelpReadMe")];
// "HelpOnlineResources" and "HelpOnlineDoc" share the "HelpOnline" start. Their lengths differ, so
// neither search can stop at the other's entry.
constinit const QString& kKeywordHelpOnlineResources =
    kKeywordNameTable[Require(kNameTexts, "HelpOnlineResources")];
// Resolved by exact match like the rest. The reference names the table element, so a caller
// comparing against it compares against the QString built from this text.
constinit const QString& kKeywordHelpAutomApp =
    kKeywordNameTable[Require(kNameTexts, "HelpAutomApp")];
// Shares its start with "HelpOnlineResources" above but is shorter, so the two bind to separate
// elements.
constinit const QString& kKeywordHelpOnlineDoc =
    kKeywordNameTable[Require(kNameTexts, "HelpOnlineDoc")];
// The lookup scans past every earlier entry, including the other Help texts, and stops only at the
// identical "HelpLibrary".
constinit const QString& kKeywordHelpLibrary =
    kKeywordNameTable[Require(kNameTexts, "HelpLibrary")];
// The shortest Help text. No entry that merely begins with "HelpKB" could ever be taken for it,
// because the comparison includes length.
constinit const QString& kKeywordHelpKB = kKeywordNameTable[Require(kNameTexts, "HelpKB")];
// The last of the twelve Help references. Like the others, it points into kKeywordNameTable and
// never into the values table.
constinit const QString& kKeywordHelpGetSupport =
    kKeywordNameTable[Require(kNameTexts, "HelpGetSupport")];
// The earlier "HiddenFromClient" does not match, since the lengths differ. The lowercase "hidden"
// exists only in kValueTexts, which this search never reads.
constinit const QString& kKeywordHidden = kKeywordNameTable[Require(kNameTexts, "Hidden")];
// Taken from the identity and branding block near the end of kNameTexts. The position is computed,
// not written, so it stays right if entries above it are added or removed.
constinit const QString& kKeywordWindowIcon = kKeywordNameTable[Require(kNameTexts, "WindowIcon")];
// The exact text "SplashFile" is unique in kNameTexts, so the first and only match coincide.
constinit const QString& kKeywordSplashFile = kKeywordNameTable[Require(kNameTexts, "SplashFile")];
// Found by whole-text equality. Its place just after "SplashFile" in the array has no bearing on
// the result.
constinit const QString& kKeywordAboutPictureFile =
    kKeywordNameTable[Require(kNameTexts, "AboutPictureFile")];
// "ToolsToSkip" and "ToolName" share the "Tool" start but are resolved separately, each stopping
// at its own entry.
constinit const QString& kKeywordToolsToSkip =
    kKeywordNameTable[Require(kNameTexts, "ToolsToSkip")];
// Shorter than "ToolsToSkip" and different after "Tool", so the scan rejects that entry and stops
// here.
constinit const QString& kKeywordToolName = kKeywordNameTable[Require(kNameTexts, "ToolName")];
// The text is compared as written. A trailing space or changed capitalisation in either place
// would stop the build at Require.
constinit const QString& kKeywordPreferenceFilePath =
    kKeywordNameTable[Require(kNameTexts, "PreferenceFilePath")];
// Opens a group of About texts whose starts overlap. Only exact equality separates them.
constinit const QString& kKeywordAboutLinkText =
    kKeywordNameTable[Require(kNameTexts, "AboutLinkText")];
// "AboutCopyrightTextShort" and "AboutCopyrightTextLong" differ only in their last word. Their
// lengths (23 and 22) differ too, so the length check alone keeps them apart.
constinit const QString& kKeywordAboutCopyrightTextShort =
    kKeywordNameTable[Require(kNameTexts, "AboutCopyrightTextShort")];
// The "Long" variant is bound independently of the "Short" one, and each search restarts from
// position 0.
constinit const QString& kKeywordAboutCopyrightTextLong =
    kKeywordNameTable[Require(kNameTexts, "AboutCopyrightTextLong")];
// "AboutContactInfoTextLeft" and "AboutContactInfoTextRight" differ in length by one, so neither
// can match the other's entry.
constinit const QString& kKeywordAboutContactInfoTextLeft =
    kKeywordNameTable[Require(kNameTexts, "AboutContactInfoTextLeft")];
// Resolved the same way as its "Left" counterpart, to a distinct element of kKeywordNameTable.
constinit const QString& kKeywordAboutContactInfoTextRight =
    kKeywordNameTable[Require(kNameTexts, "AboutContactInfoTextRight")];
// The last reference into the names table. Every named reference above this line takes its index
// from kNameTexts and applies it to kKeywordNameTable.
constinit const QString& kKeywordAboutAdditionalInfo =
    kKeywordNameTable[Require(kNameTexts, "AboutAdditionalInfo")];
// The first reference into the values table. The index comes from kValueTexts and is applied to
// kKeywordValueTable, keeping text array and table paired. The match is case-sensitive, so "Yes"
// is distinct from lowercase entries such as "no".
constinit const QString& kKeywordYes = kKeywordValueTable[Require(kValueTexts, "Yes")];
// The slash is an ordinary character to the comparison, so the whole path-like text must match,
// prefix included. Other "InternalCommunication/" entries that share this start are rejected
// because they differ in length or bytes.
constinit const QString& kKeywordInternalCommunicationPortForListeningByWatchdog =
    kKeywordValueTable[Require(kValueTexts, "InternalCommunication/PortForListeningByWatchdog")];
// Shares its "InternalCommunication/PortFor" start with the entry above but continues differently,
// so each reference binds to its own element of kKeywordValueTable.
constinit const QString& kKeywordInternalCommunicationPortForWatchdogServer =
    kKeywordValueTable[Require(kValueTexts, "InternalCommunication/PortForWatchdogServer")];
