package velmora.kit;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;

import java.nio.file.Files;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.function.IntSupplier;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The advanced edition's bindings without an order server: states, checks and out-fields. */
public class VexaTest {
  private final Vexa vexa = new Vexa();
  private KitFolders folders;

  @Before
  public void setUp() throws Exception {
    assertEquals(0, vexa.dllReset());
    folders = new KitFolders();
    // No server listens: only a client-less instance is made here.
    folders.configure(vexa, "1");
  }

  @After
  public void tearDown() throws Exception {
    vexa.dllReset();
    folders.close();
  }

  private static final int[] KEEP_INTS = {-7};
  private static final int[] KEEP_HANDLES = {-8};
  private static final String[] KEEP_STRINGS = {"keep"};

  private static void markOutFields() {
    Vexa.m_outHandle = -7;
    Vexa.m_outInt = -7;
    Vexa.m_outBool = true;
    Vexa.m_outString = "keep";
    Vexa.m_outIntArray = KEEP_INTS;
    Vexa.m_outHandleList = KEEP_HANDLES;
    Vexa.m_outStringArray = KEEP_STRINGS;
  }

  private static void assertOutFieldsUnchanged() {
    assertEquals(-7, Vexa.m_outHandle);
    assertEquals(-7, Vexa.m_outInt);
    assertEquals(true, Vexa.m_outBool);
    assertEquals("keep", Vexa.m_outString);
    assertSame(KEEP_INTS, Vexa.m_outIntArray);
    assertSame(KEEP_HANDLES, Vexa.m_outHandleList);
    assertSame(KEEP_STRINGS, Vexa.m_outStringArray);
  }

  private static void assertCodes(Map<String, IntSupplier> calls, Map<String, Integer> expected) {
    for (Map.Entry<String, IntSupplier> call : calls.entrySet())
      assertEquals(call.getKey(), (int) expected.get(call.getKey()), call.getValue().getAsInt());
  }

  /** Every method that reaches the client, with arguments that would otherwise be accepted. */
  private Map<String, IntSupplier> clientCalls() {
    Map<String, IntSupplier> m = new LinkedHashMap<>();
    m.put("dllCreateBasicBatch", () -> vexa.dllCreateBasicBatch());
    m.put("dllUpdateAttyDef", () -> vexa.dllUpdateAttyDef(false));
    m.put("dllRequestBatchNumber", () -> vexa.dllRequestBatchNumber());
    m.put("dllRequestOrderID", () -> vexa.dllRequestOrderID());
    m.put("dllRequestImageID", () -> vexa.dllRequestImageID());
    m.put("dllSendBatch", () -> vexa.dllSendBatch(1, true));
    m.put("dllSendImage", () -> vexa.dllSendImage("VRK://x.jpg", false));
    m.put("dllRequestBatchesByWorkType", () -> vexa.dllRequestBatchesByWorkType(1));
    m.put("dllRequestBatch", () -> vexa.dllRequestBatch(5, null));
    m.put("dllRequestBatchByFID", () -> vexa.dllRequestBatchByFID(null, "F1"));
    m.put("dllRequestImages", () -> vexa.dllRequestImages(1, true, true));
    m.put("dllRequestImage", () -> vexa.dllRequestImage("x.jpg"));
    m.put("dllAddImage", () -> vexa.dllAddImage(1, "x.jpg", 48, 1, ""));
    m.put("dllUnrequestBatch", () -> vexa.dllUnrequestBatch(1));
    m.put("dllGetLastCommError", () -> vexa.dllGetLastCommError());
    m.put("dllSetEquTypeDescr", () -> vexa.dllSetEquTypeDescr("Printer"));
    return m;
  }

  private Map<String, IntSupplier> engineCalls() {
    Map<String, IntSupplier> m = new LinkedHashMap<>();
    m.put("dllCreateBasicBatchEvent", () -> vexa.dllCreateBasicBatchEvent(1, 1));
    m.put("dllCreateBasicBatchWork", () -> vexa.dllCreateBasicBatchWork(1, 1));
    m.put("dllCreateBasicOrder", () -> vexa.dllCreateBasicOrder(1));
    m.put("dllCreateBasicOrderEvent", () -> vexa.dllCreateBasicOrderEvent(1, 1));
    m.put("dllCreateBasicOrderWork", () -> vexa.dllCreateBasicOrderWork(1, 1, 1));
    m.put("dllCreateBasicFrame", () -> vexa.dllCreateBasicFrame(1));
    m.put("dllCreateBasicFrameWork", () -> vexa.dllCreateBasicFrameWork(1, 1, 1));
    m.put("dllDeleteOrder", () -> vexa.dllDeleteOrder(1));
    m.put("dllReprintOrder", () -> vexa.dllReprintOrder(1));
    m.put("dllDeleteEventRecords", () -> vexa.dllDeleteEventRecords(1, false));
    m.put("dllDeleteRecord", () -> vexa.dllDeleteRecord(1));
    m.put("dllCloseBatch", () -> vexa.dllCloseBatch(1));
    m.put("dllSetAttyInt", () -> vexa.dllSetAttyInt(1, 40, 1, 0));
    m.put("dllSetAttyString", () -> vexa.dllSetAttyString(1, 91, "x", 0));
    m.put("dllSetAttyBool", () -> vexa.dllSetAttyBool(1, 87, true, 0));
    m.put("dllGetAttyInt", () -> vexa.dllGetAttyInt(1, 40));
    m.put("dllGetAttyString", () -> vexa.dllGetAttyString(1, 91));
    m.put("dllGetAttyBool", () -> vexa.dllGetAttyBool(1, 87));
    m.put("dllDelAtty", () -> vexa.dllDelAtty(1, 40));
    m.put("dllGetAttyList", () -> vexa.dllGetAttyList(1));
    m.put("dllGetAttyDefinition", () -> vexa.dllGetAttyDefinition(11, 3));
    m.put("dllAddAttyDefinition", () -> vexa.dllAddAttyDefinition(30000, 2, "Extra", 4));
    m.put("dllDelAttyDefinition", () -> vexa.dllDelAttyDefinition(30000));
    m.put("dllSetUnicodeBehaviour", () -> vexa.dllSetUnicodeBehaviour(true));
    m.put("dllReadBatchFile", () -> vexa.dllReadBatchFile(5));
    m.put("dllReadAllBatchFiles", () -> vexa.dllReadAllBatchFiles());
    m.put("dllSaveBatchFile", () -> vexa.dllSaveBatchFile(1));
    m.put("dllSaveBatchFileAs", () -> vexa.dllSaveBatchFileAs(1, folders.path("Send") + "/b.xml"));
    m.put("dllDeleteBatchFile", () -> vexa.dllDeleteBatchFile(1, false));
    m.put("dllCreateSelector", () -> vexa.dllCreateSelector());
    m.put("dllDeleteSelector", () -> vexa.dllDeleteSelector(1));
    m.put("dllSetSelectorInt", () -> vexa.dllSetSelectorInt(1, 11, 1, 5));
    m.put("dllSetSelectorString", () -> vexa.dllSetSelectorString(1, 11, 1, "5"));
    m.put("dllSelectRecords", () -> vexa.dllSelectRecords(1, 0x8500, 0));
    m.put("dllGetRecordID", () -> vexa.dllGetRecordID(1));
    m.put("dllGetVexaVersion", () -> vexa.dllGetVexaVersion(1));
    m.put("dllGetParent", () -> vexa.dllGetParent(1));
    m.put("dllGetBatch", () -> vexa.dllGetBatch(1));
    return m;
  }

  private static final String[] FOREIGN_ROWS = {"dllDeleteEventRecords", "dllSetUnicodeBehaviour",
      "dllGetParent", "dllGetBatch", "dllUnrequestBatch", "dllGetLastCommError",
      "dllSetEquTypeDescr"};

  @Test
  public void everyMethodBeforeInitGivesItsNotStartedAnswer() {
    Map<String, IntSupplier> calls = engineCalls();
    calls.putAll(clientCalls());
    Map<String, Integer> expected = new LinkedHashMap<>();
    for (String name : calls.keySet()) expected.put(name, 10222);
    for (String name : FOREIGN_ROWS) expected.put(name, 1030);
    markOutFields();
    assertCodes(calls, expected);
    assertFalse(vexa.dllIsHandleValid(1));
    assertFalse(vexa.dllIsHandleValid(0));
    assertOutFieldsUnchanged();
    assertEquals(0, vexa.dllReset());
  }

  @Test
  public void withoutClientTheClientMethodsAnswer10223() {
    assertEquals(0, vexa.dllInit(false));
    Map<String, Integer> expected = new LinkedHashMap<>();
    for (String name : clientCalls().keySet()) expected.put(name, 10223);
    for (String name : new String[] {"dllUnrequestBatch", "dllGetLastCommError", "dllSetEquTypeDescr"})
      expected.put(name, 1030);
    markOutFields();
    assertCodes(clientCalls(), expected);
    assertOutFieldsUnchanged();
  }

  @Test
  public void aSecondInitIsRefusedAndKeepsTheWorkingInstance() {
    assertEquals(0, vexa.dllInit(false));
    assertEquals(0, vexa.dllCreateSelector());
    int selector = Vexa.m_outHandle;
    assertEquals(-1, vexa.dllInit(false));
    assertEquals(-1, vexa.dllInit(true));
    assertEquals(0, vexa.dllSetSelectorInt(selector, 11, 1, 5));
    assertEquals(0, vexa.dllReset());
    assertEquals(10222, vexa.dllCreateSelector());
    assertEquals(0, vexa.dllInit(false));
  }

  @Test
  public void aClientThatRefusesItsOptionsLeavesNoRecordEngine() {
    assertEquals(0, vexa.dllSetVariableOptions(0, false, "Lab", "4711", 5, 3, "", "Ann", 2, 2));
    assertEquals(1002, vexa.dllInit(true));
    assertEquals(10222, vexa.dllCreateSelector());
    assertEquals(0, vexa.dllSetVariableOptions(0, false, "Lab", "4711", 5, 3, "7.1", "Ann", 2, 2));
    assertEquals(0, vexa.dllInit(false));
  }

  @Test
  public void unknownNumbersAreAnsweredAsStaleHandles() {
    assertEquals(0, vexa.dllInit(false));
    markOutFields();
    assertEquals(10031, vexa.dllGetRecordID(123456));
    assertEquals(10031, vexa.dllGetRecordID(-3));
    assertFalse(vexa.dllIsHandleValid(123456));
    assertEquals(10031, vexa.dllGetParent(123456));
    assertOutFieldsUnchanged();
  }

  @Test
  public void attributeDefinitions() throws Exception {
    folders.only42().addDefinition("30001\t\"\"\tinteger\t4\t-\t-");
    assertEquals(0, vexa.dllInit(false));
    assertEquals(0, vexa.dllGetAttyDefinition(11, 3));
    assertEquals("BatchNumber", Vexa.m_outString);
    assertEquals(0, vexa.dllGetAttyDefinition(11, 2));
    assertEquals(6, Vexa.m_outInt);
    Vexa.m_outInt = -7;
    assertEquals(1002, vexa.dllGetAttyDefinition(11, 4));
    assertEquals(-7, Vexa.m_outInt);

    // Steps before the item: an undefined attribute fails with the definition lookup's code.
    int undefined = vexa.dllGetAttyDefinition(29999, 4);
    assertFalse(undefined == 0 || undefined == 1002);

    // A definition without a name answers nothing, and says so only in the debugger output.
    Vexa.m_outString = "keep";
    Vexa.m_outInt = -7;
    assertEquals(0, vexa.dllGetAttyDefinition(30001, 3));
    assertEquals(0, vexa.dllGetAttyDefinition(30001, 1));
    assertEquals("keep", Vexa.m_outString);
    assertEquals(-7, Vexa.m_outInt);

    assertEquals(0, vexa.dllAddAttyDefinition(30000, 2, "JavaExtra", 4));
    assertEquals(0, vexa.dllGetAttyDefinition(30000, 3));
    assertEquals("JavaExtra", Vexa.m_outString);
    assertEquals(0, vexa.dllDelAttyDefinition(30000));
    assertNotEquals(0, vexa.dllGetAttyDefinition(30000, 3));
    assertNotEquals(0, vexa.dllAddAttyDefinition(30000, 2, "", 4));
  }

  @Test
  public void readAllBatchFilesSkipsWhatIsNoBatch() throws Exception {
    assertEquals(0, vexa.dllInit(false));
    Vexa.m_outHandleList = KEEP_HANDLES;
    assertEquals(0, vexa.dllReadAllBatchFiles());
    assertArrayEquals(new int[0], Vexa.m_outHandleList);
    Files.writeString(folders.dir("Data").resolve("12345.b00"), "no batch at all");
    Files.createDirectories(folders.dir("Data").resolve("sub.b00"));
    Vexa.m_outHandleList = KEEP_HANDLES;
    assertEquals(0, vexa.dllReadAllBatchFiles());
    assertArrayEquals(new int[0], Vexa.m_outHandleList);
  }

  @Test
  public void selectorsAreNumberedAndForgottenWhenDeleted() {
    assertEquals(0, vexa.dllInit(false));
    assertEquals(0, vexa.dllCreateSelector());
    int first = Vexa.m_outHandle;
    assertEquals(0, vexa.dllSetSelectorString(first, 11, 1, "123456"));
    assertEquals(0, vexa.dllDeleteSelector(first));
    assertEquals(0, vexa.dllCreateSelector());
    int second = Vexa.m_outHandle;
    assertFalse(first == second);
    assertFalse(0 == vexa.dllSetSelectorInt(first, 11, 1, 5));
    assertEquals(0, vexa.dllSetSelectorInt(second, 11, 1, 5));
  }

  public static class IntHolder {
    public int m_value;
  }

  public static class ArrayHolder {
    public int[] m_value;
  }

  public static class TextHolder {
    public String m_value;
  }

  @Test
  public void returnValuesWritesTheThreeFields() {
    IntHolder a = new IntHolder();
    ArrayHolder b = new ArrayHolder();
    TextHolder c = new TextHolder();
    assertEquals(0, vexa.dllReturnValues(a, b, c));
    assertEquals(123, a.m_value);
    assertArrayEquals(new int[] {1, 2, 3}, b.m_value);
    assertEquals("halloballo", c.m_value);
  }

  @Test
  public void returnValuesStopsAtAMissingFieldAndSaysSo() {
    IntHolder a = new IntHolder();
    TextHolder wrongType = new TextHolder();
    TextHolder c = new TextHolder();
    assertEquals(1030, vexa.dllReturnValues(a, wrongType, c));
    assertEquals(123, a.m_value);
    assertNull(wrongType.m_value);
    assertNull(c.m_value);
    assertEquals(1030, vexa.dllReturnValues(null, null, null));
  }
}
